// Data input and output: one input line into a pair, the health flag, and
// the header line and rows of a node's output data set.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/core.h"
#include "engine/workspace.h"

namespace olbek::dataio {

/// Header line of an output data set, written once per node in build mode.
constexpr std::string_view kHeader =
    "FLAG,DT,DA,RUL,PH,SOH,BD,EOL,FDNOM,FD,FFP,DPS,FFS,FFIN,RC0,RS0,RC1,RS1,FLAG\n";

/// Characters of an input line that take part in parsing (KSLINE less its terminator).
constexpr size_t kWorkLineChars = kLineChars;

/// What the fast scan of a work line concluded.
enum class Scan { kPair, kNoPair, kUnsure };

/// The work line of an input line: its first kWorkLineChars characters, up to any NUL.
std::string_view WorkLine(std::string_view line);
/// Scans plain decimal text as the five patterns would; kUnsure for anything else.
Scan ScanPairFast(std::string_view work, double* dt, double* da);
/// Scans `work` with the C library and the five patterns in order; true on a pair.
bool ScanPairLibc(std::string_view work, double* dt, double* da);
/// The pair of a work line: the fast scan, or the C library where it is unsure.
bool ScanPair(std::string_view work, double* dt, double* da);
/// The pair of an input line when both numbers are plain decimal text ending
/// at white space, a comma or the line end, each of magnitude <= 1e150.
bool ReadPair(std::string_view line, double* dt, double* da);
/// Parses ks.KSLINE into iob->DT and DA: 0, or 8 with two messages naming dw.INDS.
int GDTDA(Run& ctx, const KS& ks, const DW& dw, IOB* iob);

/// Sets dw->FLG from the state of health iob.SOH.
void SETAH(const IOB& iob, DW* dw);
/// Longest row FormatRow can produce, line end included.
constexpr size_t kMaxRowChars = 14 * (platform::kMaxNumberChars + 3) + 5 * 24;
/// Formats the row of `iob` with flag `flg` at `out` (kMaxRowChars of room); returns the end.
char* FormatRow(char* out, const IOB& iob, int flg);
/// Writes the header line when still due (clearing *header_due), then one row; returns 0.
int WRTOUT(const IOB& iob, platform::OutputFile& out, const DW& dw, bool* header_due);

}  // namespace olbek::dataio
