// Benchmarks of the per-pair data path: GDTDA on typical input lines (the
// fast scan and the sscanf fallback) and WRTOUT formatting one output row.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "dataio/dataio.h"

namespace olbek::dataio {
namespace {

// Between them the lines cover a tab, a blank, a comma with and without blanks around it, leading
// blanks and a negative value, and none has an exponent.
const std::vector<std::string> kPlainLines = {"12.5\t0.731\n", "1 100\n", "3 , 101.5\n",
                                              "1024.25,0.0123456\n", "  7\t-0.5\n"};
const std::vector<std::string> kExponentLines = {"4\t102e0\n", "12.5e3,1E-2\n", "1.5e2 3.25e-1\n"};

// Copies the lines into their records before the timed loop, so string assignment is not measured.
// Each iteration handles one line, which makes the reported time an average over the mix.
void RunGdtda(benchmark::State& state, const std::vector<std::string>& lines) {
  auto ctx = std::make_unique<Context>();
  std::vector<KS> ks(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) ks[i].KSLINE = lines[i];
  DW dw;
  IOB iob;
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(GDTDA(*ctx, ks[i], dw, &iob));
    benchmark::DoNotOptimize(iob.DA);
    if (++i == ks.size()) i = 0;
  }
}

void BM_GdtdaPlain(benchmark::State& state) { RunGdtda(state, kPlainLines); }
BENCHMARK(BM_GdtdaPlain);

void BM_GdtdaExponent(benchmark::State& state) { RunGdtda(state, kExponentLines); }
BENCHMARK(BM_GdtdaExponent);

// The fast scan alone.
void BM_ScanPairFastPlain(benchmark::State& state) {
  double dt, da;
  size_t i = 0;
  for (auto _ : state) {
    // WorkLine runs inside the timed loop here and in BM_ScanPairLibcPlain, so the two results
    // differ only by the scan.
    benchmark::DoNotOptimize(ScanPairFast(WorkLine(kPlainLines[i]), &dt, &da));
    if (++i == kPlainLines.size()) i = 0;
  }
}
BENCHMARK(BM_ScanPairFastPlain);

// One "%10.6f" of a row value.
void BM_FormatFixed(benchmark::State& state) {
  char buf[platform::kMaxNumberChars + 16];
  double v = 101.5;
  for (auto _ : state) {
    benchmark::DoNotOptimize(platform::FormatFixed(buf, v, 10, 6));
    // Changes the digits on each pass: 101.5, 101.75, 102. The width of 10 is a minimum:
    // 101.500000 fills it exactly, and after 3594 steps 1000.000000 takes 11 characters.
    v += 0.25;
  }
}
BENCHMARK(BM_FormatFixed);

// The C library's scan alone on the plain lines, for comparison.
void BM_ScanPairLibcPlain(benchmark::State& state) {
  double dt, da;
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ScanPairLibc(WorkLine(kPlainLines[i]), &dt, &da));
    if (++i == kPlainLines.size()) i = 0;
  }
}
BENCHMARK(BM_ScanPairLibcPlain);

void BM_WrtoutRow(benchmark::State& state) {
  auto ctx = std::make_unique<Context>();
  platform::OutputFile out;
  if (!out.OpenWrite("/dev/null")) {
    state.SkipWithError("cannot open /dev/null");
    // SkipWithError does not leave the function, so the return is needed to keep the loop from
    // writing to an unopened file.
    return;
  }
  IOB iob;
  iob.DT = 12.5;
  iob.DA = 101.5;
  iob.RUL = 187.25;
  iob.PH = 200;
  iob.SOH = 93.75;
  iob.BD = 3;
  iob.EOL = 199.5;
  iob.FDNOM = 100;
  iob.FD = 101.5;
  iob.FFP = -0.035;
  iob.DPS = 0.125;
  iob.FFS = 6.25;
  iob.FFIN = 6.25;
  DW dw;
  // Called once ahead of the loop, so its cost stays out of the time per row.
  SETAH(iob, &dw);
  for (auto _ : state) {
    WRTOUT(*ctx, iob, out, dw, 0);
    iob.DT += 1;
  }
}
BENCHMARK(BM_WrtoutRow);

// The same row through snprintf, for comparison.
void BM_SnprintfRow(benchmark::State& state) {
  char buf[1024];
  IOB b;
  b.DT = 12.5;
  b.DA = 101.5;
  b.SOH = 93.75;
  for (auto _ : state) {
    int n = std::snprintf(buf, sizeof buf, "%1i,%10.6f,%10.6f,%10.6f,%10.6f,%10.6f,%10.6f,%10.6f,",
                          999, b.DT, b.DA, b.RUL, b.PH, b.SOH, b.BD, b.EOL);
    // snprintf returns the length without the terminating NUL, so each append starts on the
    // previous NUL and gets only the space left. A row whose numbers all fit their widths takes
    // 174 characters of the 1024.
    n += std::snprintf(buf + n, sizeof buf - n, "%10.6f,%10.6f, %10.6f,  %10.6f,  %10.6f,  %10.6f,",
                       b.FDNOM, b.FD, b.FFP, b.DPS, b.FFS, b.FFIN);
    n += std::snprintf(buf + n, sizeof buf - n, "%3i,%3i,%3i,%3i,%3i\n", b.RC0, b.RS0, b.RC1, b.RS1,
                       555);
    benchmark::DoNotOptimize(n);
    b.DT += 1;
  }
}
BENCHMARK(BM_SnprintfRow);

}  // namespace
}  // namespace olbek::dataio
