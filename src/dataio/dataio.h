// Data input and output: one input line into a pair, the health flag, and
// the header line and rows of a node's output data set.
#pragma once

#include <string_view>

#include "driver/context.h"

namespace olbek::dataio {

/// Header line of an output data set, written once per node in build mode.
constexpr std::string_view kHeader =
    "FLAG,DT,DA,RUL,PH,SOH,BD,EOL,FDNOM,FD,FFP,DPS,FFS,FFIN,RC0,RS0,RC1,RS1,FLAG\n";

/// Parses ks.KSLINE into iob->DT and DA: 0, or 8 with two messages naming dw.INDS.
int GDTDA(Context& ctx, const KS& ks, const DW& dw, IOB* iob);
/// Sets dw->FLG from the state of health iob.SOH.
void SETAH(const IOB& iob, DW* dw);
/// Writes slot's header line when still due, then one row; sets ctx.RC to 0.
void WRTOUT(Context& ctx, const IOB& iob, platform::OutputFile& out, const DW& dw, int slot);

}  // namespace olbek::dataio
