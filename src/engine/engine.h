// Prognostic engine: one call takes a node's engine workspace and one input
// pair through validation, signal processing and prognosis.
#pragma once

#include "engine/workspace.h"

namespace olbek::engine {

class Engine {
 public:
  /// Processes one pair: loads aw, runs the steps, stores into out_aw/out_iob; returns RC0.
  int OLBEK22(const AW& aw, const IOB& iob, AW* out_aw, IOB* out_iob);
};

}  // namespace olbek::engine
