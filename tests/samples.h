// Sample records shared by the tests and the benchmarks: a workspace with
// the build defaults, one set up from an NDEF exactly as the program reads
// it, and the pairs of a node that degrades after a healthy start.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "core/core.h"
#include "defs/defs.h"
#include "engine/workspace.h"

namespace olbek::samples {

/// A workspace as a build leaves it before its NDEF is applied.
inline AW DefaultWorkspace() {
  AW aw;
  initAW(&aw);
  return aw;
}

/// The workspace the program builds from the NDEF at `path` (its messages
/// discarded); the defaults where the NDEF cannot be read.
inline AW WorkspaceFromNdef(const std::string& path) {
  AW aw = DefaultWorkspace();
  auto run = std::make_unique<Run>();
  std::FILE* sink = std::fopen("/dev/null", "w");
  run->console = sink;
  platform::InputFile in;
  if (in.Open(path)) {
    DW dw;
    KS ks;
    int64_t pos = 0;
    while (defs::ReadDefLine(in, pos, ks.KSLINE)) {
      if (ks.KSLINE[0] == '\n' || ks.KSLINE[0] == '%') continue;
      defs::PSNDEF(ks, &ks);
      if (ks.KSKEY == "ENDDEF" || defs::SETNDVAL(*run, ks, &dw, &aw) > 0) break;
    }
  }
  std::fclose(sink);
  return aw;
}

/// Pair t of a degrading node: 100 for 20 pairs, then a rise of 0.4 a pair.
inline IOB DegradingPair(int t) {
  IOB iob;
  iob.DT = t;
  iob.DA = t <= 20 ? 100.0 : 100.0 + 0.4 * (t - 20);
  return iob;
}

}  // namespace olbek::samples
