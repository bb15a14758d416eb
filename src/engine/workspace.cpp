// Build defaults of the engine workspace.
#include "engine/workspace.h"

namespace olbek {

void initAW(AW* aw) {
  *aw = AW{};
  aw->PLSTAT = 0;
  aw->FDC = 1.0;
  aw->FDZ = 0.0;
  aw->FDNM = 5.0;
  aw->FDCPTS = 10;
  aw->FFPFAIL = 70.0;
  aw->FDNV = 1.0;
  aw->FDPTS = 0;
  aw->PITTFF = 200.0;
  aw->PIFFSMOD = FFSLIN;
}

}  // namespace olbek
