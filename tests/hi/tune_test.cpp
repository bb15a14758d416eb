// Tuning: the in-process engine against the program (the same rows, byte
// for byte, from `olbek hi apply` and `UD_OLBEK`), the scoring of a
// parameter set, and a search whose result does not depend on the threads.
#include "tune/tune.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <sstream>

#include "hi/apply_util.h"
#include "test_util.h"

namespace olbek::tune {
namespace {

using olbek::testing::ApplyAndBuild;
using olbek::testing::kRisingSensorModel;
using olbek::testing::ReadFile;
using olbek::testing::Shell;
using olbek::testing::TempRoot;
using olbek::testing::WriteFile;

// One unit's table in C-MAPSS layout: a slowly then quickly rising sensor in
// column 6, with seeded noise, and a constant column 7.
std::string OneUnitTable(int cycles, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0, 0.02);
  std::ostringstream text;
  for (int t = 1; t <= cycles; ++t) {
    double wear = std::exp(t / 40.0) / std::exp(cycles / 40.0);
    text << "7 " << t << " 0 0 0 " << 10 + 3 * wear + noise(rng) << " 1\n";
  }
  return text.str();
}

// The (time, value) pairs of an input data set the apply step wrote.
Series ReadSeries(const std::string& path) {
  Series s;
  std::istringstream in(ReadFile(path));
  for (double t, v; in >> t >> v;) {
    s.time.push_back(t);
    s.value.push_back(v);
  }
  return s;
}

struct ProgramCase {
  const char* name;
  const char* params;
};

class SameAsProgram : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(SameAsProgram, RowsMatchByteForByte) {
  TempRoot dir;
  WriteFile(dir / "table.txt", OneUnitTable(180, 5));
  WriteFile(dir / "model.txt", kRisingSensorModel);
  WriteFile(dir / "params.txt", GetParam().params);
  std::string root = (dir / "root").string();
  ASSERT_NO_FATAL_FAILURE(ApplyAndBuild(dir.path(), root, (dir / "params.txt").string()));
  std::string program = ReadFile(dir / "root/OLBEK/DATA/DOUT/ND_7_DW_P01_UNIT7_OUT.csv");
  ASSERT_FALSE(program.empty());

  std::vector<rootwrite::Setting> settings;
  std::string err;
  ASSERT_TRUE(rootwrite::ReadSettings((dir / "params.txt").string(), &settings, &err)) << err;
  AW start;
  ASSERT_TRUE(MakeWorkspace(settings, &start, &err)) << err;
  std::vector<IOB> rows;
  RunSeries(start, ReadSeries((dir / "root/OLBEK/DATA/DINP/UNIT7.txt").string()), &rows);
  ASSERT_EQ(rows.size(), 180u);
  std::string ours = FormatRows(rows);
  std::istringstream a(program), b(ours);
  int line = 1;
  for (std::string pa, pb;; ++line) {
    bool more_a = static_cast<bool>(std::getline(a, pa));
    bool more_b = static_cast<bool>(std::getline(b, pb));
    if (!more_a && !more_b) break;
    ASSERT_EQ(more_a, more_b) << "one output ends at line " << line;
    ASSERT_EQ(pa, pb) << "output line " << line << " (program first, in-process second)";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Params, SameAsProgram,
    ::testing::Values(ProgramCase{"defaults", ""},
                      ProgramCase{"linear",
                                  "FDNM = 2\nFDCPTS = 15\nFDPTS = 3\nFFPFAIL = 30\n"
                                  "FDNV = 1.5\nPITTFF = 120\nPIFFSMOD = 2\n"},
                      ProgramCase{"convex",
                                  "FDNM = 0.5\nFDCPTS = 5\nFDPTS = 5\nFFPFAIL = 20\n"
                                  "FDNV = 0.7\nPITTFF = 90.5\nPIFFSMOD = 1\n"}),
    [](const ::testing::TestParamInfo<ProgramCase>& info) { return info.param.name; });

// olbek tune on a terminal (script(1) gives it one): the bar's last count
// equals its total, though the refinement stops before its round limit.
TEST(TuneCommand, ProgressBarEndsAtItsTotal) {
  if (Shell("command -v script") != 0) GTEST_SKIP() << "script(1) is not installed";
  TempRoot dir;
  WriteFile(dir / "table.txt", OneUnitTable(180, 5));
  WriteFile(dir / "model.txt",
            "fusion mean\nbaseline 10\nsmooth 5\noffset 1\ncap 125\n"
            "sensor column 6 sign 1 scale 0.02 weight 0.01\n");
  std::string tune = std::string(OLBEK_TOOL) + " tune " + (dir / "table.txt").string() +
                     " --model " + (dir / "model.txt").string() + " -o " +
                     (dir / "params.txt").string() + " --quick --jobs 2 --rounds 30";
  std::string log = (dir / "tty.txt").string();
  ASSERT_EQ(Shell("script -qec '" + tune + "' " + log), 0);
  std::string text = ReadFile(log);
  size_t bar = text.rfind("] ");
  ASSERT_NE(bar, std::string::npos) << "no progress bar drawn:\n" << text;
  long done = 0, total = 0;
  ASSERT_EQ(std::sscanf(text.c_str() + bar, "] %ld/%ld", &done, &total), 2) << text.substr(bar);
  EXPECT_EQ(done, total) << text.substr(bar, 40);
  EXPECT_NE(text.find("[########################################] "), std::string::npos)
      << "the bar is never drawn full";
  // The quick grid (36 sets) and 30 rounds of 38 for each of 4 starts is the
  // bound; the search stops earlier.
  EXPECT_LT(total, 36 + 4 * 30 * 38);
}

TEST(MakeWorkspace, SetsParametersAsTheNdefReaderDoes) {
  AW aw;
  std::string err;
  ASSERT_TRUE(MakeWorkspace({{"FDNM", "2.5"}, {"PIFFSMOD", "4"}}, &aw, &err)) << err;
  EXPECT_EQ(aw.FDNM, 2.5);
  EXPECT_EQ(aw.PIFFSMOD, 4);
  EXPECT_EQ(aw.FDCPTS, 10) << "an unset keyword keeps its build default";
  EXPECT_FALSE(MakeWorkspace({{"FDNMX", "1"}}, &aw, &err));
  EXPECT_FALSE(MakeWorkspace({{"FDNM", "-1"}}, &aw, &err));
}

// Units whose value rises linearly from 1 to 2 over their last 100 cycles.
std::vector<Series> RampUnits() {
  std::vector<Series> units;
  for (int u = 0; u < 6; ++u) {
    Series s;
    int life = 150 + 20 * u;
    for (int t = 1; t <= life; ++t) {
      s.time.push_back(t);
      s.value.push_back(1 + std::max(0, t - (life - 100)) / 100.0);
    }
    units.push_back(s);
  }
  return units;
}

TEST(Evaluate, ScoresEveryRowUnlessAHorizonIsGiven) {
  std::vector<Series> units = RampUnits();
  Score all = Evaluate(Params{}, units, Objective{125});
  EXPECT_EQ(all.rows, 150 + 170 + 190 + 210 + 230 + 250);
  Score near = Evaluate(Params{}, units, Objective{125, 125});
  EXPECT_EQ(near.rows, 6 * 126);  // true RUL 0..125 of each unit
  EXPECT_GE(all.rmse, all.mae);
  EXPECT_GE(all.within, 0);
  EXPECT_LE(all.within, 1);
}

// A unit whose indicator never moves: the engine never detects degradation
// and predicts PITTFF (here 10) at every row, so its errors are known by
// hand. Over `life` cycles the true RUL runs life-1 .. 0.
Series Flat(int life) {
  Series s;
  for (int t = 1; t <= life; ++t) {
    s.time.push_back(t);
    s.value.push_back(1);
  }
  return s;
}

struct LossCase {
  const char* name;
  std::vector<int> lives;
  Objective objective;
  double loss;  // worked by hand below
};

// Errors d = 10 - true RUL. Life 30: d = -19..10, early squares 1+..+19^2 =
// 2470, late 1+..+10^2 = 385. Life 12: d = -1..10, early 1, late 385; the
// late errors' sum is 55 in both.
const LossCase kLossCases[] = {
    // (2470 + 385) / 30
    {"EveryRow", {30}, {125, 0, 1, 1, false}, 9.755340417774597},
    // (2470 + 4 * 385) / 30: the weight on the late errors only
    {"LateWeight", {30}, {125, 0, 1, 4, false}, 11.561430130683084},
    // cap 5: prediction and truth capped, late 5^2+..+1^2 = 55 over 30 rows
    {"Cap", {30}, {5, 0, 1, 1, false}, 1.35400640077266},
    // true RUL 0..15 only: d = -5..10, (55 + 385) / 16
    {"Horizon", {30}, {125, 15, 1, 1, false}, 5.244044240850758},
    // from the 11th row: d = -9..10, (285 + 385) / 20
    {"MinKept", {30}, {125, 0, 11, 1, false}, 5.787918451395113},
    // rows pooled: (2470 + 1 + 2 * (385 + 385)) / 42
    {"Rows", {30, 12}, {125, 0, 1, 2, false}, 9.772410142846033},
    // units averaged: ((2470 + 770) / 30 + (1 + 770) / 12) / 2
    {"PerUnit", {30, 12}, {125, 0, 1, 2, true}, 9.280355596635292},
    // pinball of the 0.9 quantile, |d| summed: early 190, late 55; (0.9 * 190 + 0.1 * 55) / 30
    {"Quantile90", {30}, {125, 0, 1, 1, false, 0.9}, 176.5 / 30},
    // the 0.25 quantile over both lives: (0.25 * (190 + 1) + 0.75 * (55 + 55)) / 42
    {"Quantile25", {30, 12}, {125, 0, 1, 1, false, 0.25}, 130.25 / 42},
};

void PrintTo(const LossCase& c, std::ostream* os) { *os << c.name; }

class Loss : public ::testing::TestWithParam<LossCase> {};

TEST_P(Loss, EqualsTheHandWorkedFigure) {
  std::vector<Series> units;
  for (int life : GetParam().lives) units.push_back(Flat(life));
  Params p;
  p.PITTFF = 10;
  Score s = Evaluate(p, units, GetParam().objective);
  EXPECT_NEAR(s.loss, GetParam().loss, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Objective, Loss, ::testing::ValuesIn(kLossCases),
                         [](const ::testing::TestParamInfo<LossCase>& info) {
                           return info.param.name;
                         });

TEST(Evaluate, PhmIsTheReportsScorePerUnit) {
  Params p;
  p.PITTFF = 10;
  Score s = Evaluate(p, {Flat(30), Flat(12)}, Objective{});
  // Each row's PHM08 term by its own formula: exp(-d/13) - 1 early, exp(d/10) - 1 late.
  double sum = 0;
  for (int life : {30, 12}) {
    for (int truth = 0; truth < life; ++truth) {
      double d = 10 - truth;
      sum += d < 0 ? std::exp(-d / 13) - 1 : std::exp(d / 10) - 1;
    }
  }
  EXPECT_EQ(s.rows, 42);
  EXPECT_NEAR(s.phm, sum / 42 * 2, 1e-9);
  EXPECT_NEAR(s.rmse, std::sqrt((2470.0 + 1 + 385 + 385) / 42), 1e-9) << "unweighted";
}

TEST(Search, KeepsToTheAllowedModels) {
  SearchOptions options;
  options.quick = true;
  options.rounds = 3;
  options.neighbours = 4;
  options.jobs = 2;
  options.models = {3};
  SearchResult found;
  std::string err;
  ASSERT_TRUE(Search(RampUnits(), Objective{}, options, &found, &err)) << err;
  EXPECT_EQ(found.kept.front().params.PIFFSMOD, 3);
  options.models = {7};
  EXPECT_FALSE(Search(RampUnits(), Objective{}, options, &found, &err));
  EXPECT_NE(err.find("PIFFSMOD 7"), std::string::npos) << err;
}

// Units that never show degradation are predicted at PITTFF on every row:
// free, the search takes it well below their 60-80 cycle lives' cap; with a
// floor, every kept set holds PITTFF at it, the floor itself being best.
TEST(Search, HoldsPittffAtItsFloor) {
  const std::vector<Series> units = {Flat(60), Flat(80)};
  SearchOptions options;
  options.quick = true;
  options.rounds = 4;
  options.neighbours = 6;
  options.jobs = 2;
  options.keep = 5;
  SearchResult found;
  std::string err;
  ASSERT_TRUE(Search(units, Objective{}, options, &found, &err)) << err;
  EXPECT_LT(found.kept.front().params.PITTFF, 100);
  options.min_pittff = 100;
  ASSERT_TRUE(Search(units, Objective{}, options, &found, &err)) << err;
  EXPECT_EQ(found.kept.front().params.PITTFF, 100);
  for (const Trial& t : found.kept) EXPECT_GE(t.params.PITTFF, 100);
}

TEST(Search, SameResultOnOneThreadAndOnMany) {
  std::vector<Series> units = RampUnits();
  SearchOptions options;
  options.quick = true;
  options.rounds = 4;
  options.neighbours = 6;
  SearchResult r1, r3;
  std::string err;
  options.jobs = 1;
  ASSERT_TRUE(Search(units, Objective{}, options, &r1, &err)) << err;
  options.jobs = 3;
  ASSERT_TRUE(Search(units, Objective{}, options, &r3, &err)) << err;
  EXPECT_EQ(r1.evaluated, r3.evaluated);
  const Trial& one = r1.kept.front();
  const Trial& many = r3.kept.front();
  EXPECT_EQ(rootwrite::FormatSettings(ToSettings(one.params)),
            rootwrite::FormatSettings(ToSettings(many.params)));
  EXPECT_EQ(one.score.rmse, many.score.rmse);
  // The search can only improve on its own grid's defaults-like start.
  EXPECT_LT(one.score.rmse, Evaluate(Params{}, units, Objective{}).rmse);
}

}  // namespace
}  // namespace olbek::tune
