// Tuning: the in-process engine against the program (the same rows, byte
// for byte, from `olbek hi apply` and `UD_OLBEK`), the scoring of a
// parameter set, and a search whose result does not depend on the threads.
#include "tune/tune.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <sstream>

#include "test_util.h"

namespace olbek::tune {
namespace {

using olbek::testing::ReadFile;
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

int Shell(const std::string& command) { return std::system((command + " > /dev/null").c_str()); }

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
  WriteFile(dir / "model.txt",
            "fusion mean\nbaseline 10\nsmooth 5\noffset 1\ncap 125\n"
            "sensor column 6 sign 1 scale 0.02 weight 0.01\n");
  WriteFile(dir / "params.txt", GetParam().params);
  std::string root = (dir / "root").string();
  ASSERT_EQ(Shell(std::string(OLBEK_TOOL) + " hi apply " + (dir / "model.txt").string() + " " +
                  (dir / "table.txt").string() + " " + root + " --params " +
                  (dir / "params.txt").string()),
            0);
  ASSERT_EQ(Shell(std::string(OLBEK_PROGRAM) + " P01 0 0 1 " + root), 0);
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

TEST(Evaluate, ScoresOnlyRowsWithinTheCap) {
  std::vector<Series> units = RampUnits();
  Score s = Evaluate(Params{}, units, Objective{125});
  EXPECT_EQ(s.rows, 6 * 126);  // true RUL 0..125 of each unit
  Score wide = Evaluate(Params{}, units, Objective{1000});
  EXPECT_EQ(wide.rows, 150 + 170 + 190 + 210 + 230 + 250);
  EXPECT_GE(s.rmse, s.mae);
  EXPECT_GE(s.within, 0);
  EXPECT_LE(s.within, 1);
}

TEST(Evaluate, ObjectiveChoosesAndWeighsTheRows) {
  std::vector<Series> units = RampUnits();
  auto with = [](auto set) {
    Objective o;
    set(o);
    return o;
  };
  Score plain = Evaluate(Params{}, units, Objective{});
  EXPECT_DOUBLE_EQ(plain.loss, plain.rmse) << "by default the loss is the RMSE";
  // Truth 126..145 is scored as 125.
  Score far = Evaluate(Params{}, units, with([](Objective& o) { o.horizon = 145; }));
  EXPECT_EQ(far.rows, 6 * 146);
  // The first unit (150 cycles) scores from cycle 25 on: 31 drops 6 rows.
  Score kept = Evaluate(Params{}, units, with([](Objective& o) { o.min_kept = 31; }));
  EXPECT_EQ(kept.rows, 6 * 126 - 6);
  // loss^2 = (early^2 + w late^2) / n, so the steps from w 0 to 1 and 1 to 4
  // are in the ratio 1 : 3.
  auto loss2 = [&](double w) {
    double l = Evaluate(Params{}, units, with([w](Objective& o) { o.late_weight = w; })).loss;
    return l * l;
  };
  double l0 = loss2(0), l1 = loss2(1), l4 = loss2(4);
  ASSERT_GT(l1 - l0, 1) << "the defaults must predict late somewhere";
  EXPECT_NEAR(l4 - l1, 3 * (l1 - l0), 1e-6 * l4);
  // Per unit: the mean of each unit's mean square.
  Objective per = with([](Objective& o) { o.per_unit = true; });
  double sum = 0;
  for (const Series& u : units) sum += std::pow(Evaluate(Params{}, {u}, per).loss, 2);
  EXPECT_NEAR(std::pow(Evaluate(Params{}, units, per).loss, 2), sum / 6, 1e-9 * sum);
}

TEST(Search, KeepsToTheAllowedModels) {
  SearchOptions options;
  options.quick = true;
  options.rounds = 3;
  options.neighbours = 4;
  options.jobs = 2;
  options.models = {3};
  Trial best;
  long n = 0;
  std::string err;
  ASSERT_TRUE(Search(RampUnits(), Objective{}, options, &best, &n, &err)) << err;
  EXPECT_EQ(best.params.PIFFSMOD, 3);
  options.models = {7};
  EXPECT_FALSE(Search(RampUnits(), Objective{}, options, &best, &n, &err));
  EXPECT_NE(err.find("PIFFSMOD 7"), std::string::npos) << err;
}

TEST(Search, SameResultOnOneThreadAndOnMany) {
  std::vector<Series> units = RampUnits();
  SearchOptions options;
  options.quick = true;
  options.rounds = 4;
  options.neighbours = 6;
  Trial one, many;
  long n1 = 0, n3 = 0;
  std::string err;
  options.jobs = 1;
  ASSERT_TRUE(Search(units, Objective{}, options, &one, &n1, &err)) << err;
  options.jobs = 3;
  ASSERT_TRUE(Search(units, Objective{}, options, &many, &n3, &err)) << err;
  EXPECT_EQ(n1, n3);
  EXPECT_EQ(rootwrite::FormatSettings(ToSettings(one.params)),
            rootwrite::FormatSettings(ToSettings(many.params)));
  EXPECT_EQ(one.score.rmse, many.score.rmse);
  // The search can only improve on its own grid's defaults-like start.
  EXPECT_LT(one.score.rmse, Evaluate(Params{}, units, Objective{}).rmse);
}

}  // namespace
}  // namespace olbek::tune
