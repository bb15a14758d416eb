// Cost of one engine call on a running, degrading node (linear model, moving
// average over 5 values): the per-pair work of the processing loop.
#include <benchmark/benchmark.h>

#include <array>

#include "engine/engine.h"
#include "samples.h"

namespace {

using olbek::AW;
using olbek::IOB;
using olbek::engine::Engine;

constexpr int kRing = 32;

// Workspaces and pairs of 32 successive degrading pairs of one node.
struct Trajectory {
  std::array<AW, kRing> aw;
  std::array<IOB, kRing> iob;
};

Trajectory Record() {
  AW aw = olbek::samples::DefaultWorkspace();
  aw.PIFFSMOD = olbek::FFSLIN;
  aw.FDPTS = 5;
  IOB iob;
  Engine e;
  Trajectory tr;
  // Healthy for 20 pairs, then a slow rise; record from well into the rise.
  for (int t = 1; t <= 60 + kRing; ++t) {
    const IOB pair = olbek::samples::DegradingPair(t);
    iob.DT = pair.DT;
    iob.DA = pair.DA;
    if (t > 60) {
      tr.aw[t - 61] = aw;
      tr.iob[t - 61] = iob;
    }
    e.OLBEK22(aw, iob, &aw, &iob);
  }
  return tr;
}

void BM_OLBEK22_DegradingNode(benchmark::State& state) {
  const Trajectory tr = Record();
  if (tr.aw[0].pflag != 1 || tr.aw[0].degrade != 1) {
    state.SkipWithError("node is not degrading");
    return;
  }
  Engine e;
  AW out_aw;
  IOB out_iob;
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(e.OLBEK22(tr.aw[i], tr.iob[i], &out_aw, &out_iob));
    benchmark::DoNotOptimize(out_iob);
    i = (i + 1) & (kRing - 1);
  }
}
BENCHMARK(BM_OLBEK22_DegradingNode);

// The driver's way: the same records as input and target, advancing pair by
// pair; the node is reset to the start of the recorded stretch every 32 pairs.
void BM_OLBEK22_InPlace(benchmark::State& state) {
  const Trajectory tr = Record();
  Engine e;
  AW aw = tr.aw[0];
  IOB iob = tr.iob[0];
  int i = 0;
  for (auto _ : state) {
    iob.DT = tr.iob[i].DT;
    iob.DA = tr.iob[i].DA;
    benchmark::DoNotOptimize(e.OLBEK22(aw, iob, &aw, &iob));
    if (++i == kRing) {
      i = 0;
      aw = tr.aw[0];
    }
  }
}
BENCHMARK(BM_OLBEK22_InPlace);

}  // namespace
