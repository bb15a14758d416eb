// Health indicator: sensor scoring and selection, the fused indicator on a
// table small enough to check by hand, the causal smoothing, the MODEL text
// round trip and the table reader's errors.
#include "hi/hi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "test_util.h"

namespace olbek::hi {
namespace {

using olbek::testing::TempRoot;
using olbek::testing::WriteFile;

// Reads `text` as a table whose sensors are columns 3.. of each row.
Table ReadText(const std::string& text, std::vector<int> sensors) {
  TempRoot dir;
  std::string path = (dir.path() / "table.txt").string();
  WriteFile(path, text);
  Table table;
  std::string err;
  Layout layout{1, 2, sensors};
  EXPECT_TRUE(ReadTable(path, layout, &table, &err)) << err;
  return table;
}

// Three units; column 3 constant, 4 falls with wear, 5 rises, 6 alternates.
std::string WearTable() {
  std::string text = "unit,cycle,const,falling,rising,flat\n";
  for (int u = 1; u <= 3; ++u) {
    for (int t = 1; t <= 30 + 5 * u; ++t) {
      double wear = t * t / 100.0;
      text += std::to_string(u) + "," + std::to_string(t) + ",7.5," + std::to_string(50 - wear) +
              "," + std::to_string(3 + 0.5 * wear) + "," + (t % 2 ? "1" : "2") + "\n";
    }
  }
  return text;
}

TEST(SensorSelection, DropsConstantKeepsFallingWithItsSign) {
  Table table = ReadText(WearTable(), {3, 4, 5, 6});
  ASSERT_EQ(table.units.size(), 3u);
  std::vector<SensorScore> scores = ScoreSensors(table);
  ASSERT_EQ(scores.size(), 4u);
  EXPECT_TRUE(scores[0].constant);
  EXPECT_EQ(scores[0].score, 0);
  EXPECT_EQ(scores[1].sign, -1) << "falling sensor";
  EXPECT_NEAR(scores[1].monotonicity, 1.0, 1e-12);
  EXPECT_LT(scores[1].trendability, -0.9);
  EXPECT_EQ(scores[2].sign, 1) << "rising sensor";
  EXPECT_LT(scores[3].score, 0.2) << "alternating sensor";
  std::vector<SensorScore> chosen = SelectSensors(scores, 0.35);
  ASSERT_EQ(chosen.size(), 2u);
  EXPECT_EQ(chosen[0].column, 4);
  EXPECT_EQ(chosen[0].sign, -1);
  EXPECT_EQ(chosen[1].column, 5);
}

// Two units of one sensor. Baseline 2 cycles: unit A 10,12 -> 11, unit B
// 4,6 -> 5; pooled sd sqrt((2 + 2) / 2) = sqrt(2), so sqrt(2) * z is
// A: -1, 1, 3, 9 and B: -1, 1, 4.
constexpr char kTwoUnits[] = "1 1 10\n1 2 12\n1 3 14\n1 4 20\n2 1 4\n2 2 6\n2 3 9\n";

struct FusionCase {
  const char* name;
  const char* fusion;
  double steadiness;
  std::vector<double> unit_a;  // indicator of unit A, worked out by hand
};

class HandChecked : public ::testing::TestWithParam<FusionCase> {};

TEST_P(HandChecked, IndicatorOfUnitA) {
  Table table = ReadText(kTwoUnits, {3});
  FitOptions options;
  options.baseline = 2;
  options.cap = 2;
  options.ridge = 0;
  options.steadiness = GetParam().steadiness;
  std::vector<SensorScore> sensors = {SensorScore{3, false, 1, 1, 1, 1}};
  Model model;
  std::string err;
  ASSERT_TRUE(FitFusion(table, {0, 1}, sensors, GetParam().fusion, 1, options, &model, &err))
      << err;
  ASSERT_EQ(model.sensors.size(), 1u);
  EXPECT_DOUBLE_EQ(model.sensors[0].scale, std::sqrt(2.0));
  std::vector<double> a = Indicator(model, table.units[0]);
  ASSERT_EQ(a.size(), 4u);
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_NEAR(a[i], GetParam().unit_a[i], 1e-12) << GetParam().name << " row " << i;
  }
}

// mean: weight 1 / (mean end level) with end levels 12/4 and 4/3 (every row
// is within the last five), so A reads 1 + (6/13) * (-1, 1, 3, 9).
// lsq: health target with cap 2 is A 0, 0, .5, 1 and B 0, .5, 1;
// w = sum(z h) / sum(z^2) = (15 / sqrt 2) / 55, so A reads 1 + (3/22) * (...).
// lsq with steadiness 2 adds 2 * sum(dz^2) to the denominator, the one-cycle
// changes of sqrt(2) * z being A 2, 2, 6 and B 2, 3 (sum 57 / 2): A reads
// 1 + (15/224) * (...).
INSTANTIATE_TEST_SUITE_P(
    Fusions, HandChecked,
    ::testing::Values(
        FusionCase{"mean", "mean", 0, {7 / 13.0, 19 / 13.0, 31 / 13.0, 67 / 13.0}},
        FusionCase{"lsq", "lsq", 0, {1 - 3 / 22.0, 1 + 3 / 22.0, 1 + 9 / 22.0, 1 + 27 / 22.0}},
        FusionCase{"steady_lsq",
                   "lsq",
                   2,
                   {1 - 15 / 224.0, 1 + 15 / 224.0, 1 + 45 / 224.0, 1 + 135 / 224.0}}),
    [](const ::testing::TestParamInfo<FusionCase>& info) { return info.param.name; });

TEST(Indicator, TrailingFitUsesNoLaterCycleAndFlatRowsTheirMean) {
  // One sensor with weight 1 and scale 1: the fused value is x - baseline.
  Table table = ReadText("1 1 0\n1 2 0\n1 3 3\n1 4 100\n", {3});
  Model model;
  model.baseline = 1;
  model.smooth = 3;
  model.offset = 0;
  model.sensors = {ModelSensor{3, 1, 1, 1}};
  std::vector<double> v = Indicator(model, table.units[0]);
  ASSERT_EQ(v.size(), 4u);
  EXPECT_DOUBLE_EQ(v[0], 0);    // one cycle: itself
  EXPECT_DOUBLE_EQ(v[1], 0);    // two: their mean
  EXPECT_DOUBLE_EQ(v[2], 2.5);  // line through (1,0) (2,0) (3,3) at 3; the 100 is later
  // Line through (2,0) (3,3) (4,100): slope 50, mean 103/3 at t 3.
  EXPECT_DOUBLE_EQ(v[3], 103 / 3.0 + 50);
  model.flat = 3;
  v = Indicator(model, table.units[0]);
  EXPECT_DOUBLE_EQ(v[2], 1) << "flat: the mean of 0, 0, 3, not the line's 2.5";
  EXPECT_DOUBLE_EQ(v[3], 103 / 3.0 + 50) << "past the flat rows the line again";
}

TEST(Indicator, MonotoneHoldsTheRunningMaximumAfterTheBaseline) {
  Table table = ReadText("1 1 0\n1 2 5\n1 3 3\n1 4 1\n1 5 4\n1 6 9\n", {3});
  Model model;
  model.baseline = 2;  // baseline 2.5; rows before the second are not held
  model.offset = 0;
  model.monotone = true;
  model.sensors = {ModelSensor{3, 1, 1, 1}};
  EXPECT_EQ(Indicator(model, table.units[0]), (std::vector<double>{-2.5, 2.5, 2.5, 2.5, 2.5, 6.5}));
}

// The benchmark's cross-validation scores row i of a whole life as if the
// life had been cut after row i: that holds only if no row looks ahead.
TEST(Indicator, CutLifeGivesTheSameRows) {
  Table table = ReadText(WearTable(), {4, 5});
  std::vector<SensorScore> sensors = SelectSensors(ScoreSensors(table), 0.35);
  FitOptions options;
  options.baseline = 10;
  for (bool monotone : {false, true}) {
    options.monotone = monotone;
    options.flat = monotone ? 12 : 0;
    Model model;
    std::string err;
    ASSERT_TRUE(FitFusion(table, {0, 1, 2}, sensors, "lsq", 7, options, &model, &err)) << err;
    const Unit& unit = table.units[2];
    std::vector<double> whole = Indicator(model, unit);
    for (size_t keep = 10; keep < unit.time.size(); keep += 7) {
      Unit cut = unit;
      cut.time.resize(keep);
      for (std::vector<double>& c : cut.column) c.resize(keep);
      std::vector<double> part = Indicator(model, cut);
      for (size_t i = 0; i < keep; ++i) {
        ASSERT_EQ(part[i], whole[i]) << "monotone " << monotone << ", flat " << options.flat
                                     << ", cut " << keep << ", row " << i;
      }
    }
  }
}

TEST(Indicator, WrittenValueIsWhatTheFileCarries) {
  EXPECT_EQ(FormatValue(1.23456789), "1.234568");
  EXPECT_EQ(Written(1.23456789), 1.234568);
}

TEST(ModelFile, RoundTripsExactly) {
  Model m;
  m.fusion = "lsq";
  m.baseline = 17;
  m.smooth = 9;
  m.monotone = true;
  m.flat = 30;
  m.offset = 1.0 / 3;
  m.cap = 130;
  m.sensors = {ModelSensor{7, 1, 0.1 + 0.2, -1e-17}, ModelSensor{12, -1, 4.5, 0.0123456789}};
  Model back;
  std::string err;
  ASSERT_TRUE(ParseModel(FormatModel(m), &back, &err)) << err;
  EXPECT_EQ(back.fusion, m.fusion);
  EXPECT_EQ(back.baseline, m.baseline);
  EXPECT_EQ(back.smooth, m.smooth);
  EXPECT_EQ(back.monotone, m.monotone);
  EXPECT_EQ(back.flat, m.flat);
  EXPECT_EQ(back.offset, m.offset);
  EXPECT_EQ(back.cap, m.cap);
  ASSERT_EQ(back.sensors.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(back.sensors[i].column, m.sensors[i].column) << "sensor " << i;
    EXPECT_EQ(back.sensors[i].sign, m.sensors[i].sign) << "sensor " << i;
    EXPECT_EQ(back.sensors[i].scale, m.sensors[i].scale) << "sensor " << i;
    EXPECT_EQ(back.sensors[i].weight, m.sensors[i].weight) << "sensor " << i;
  }
}

TEST(ModelFile, RefusesDamagedText) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"fusion lsq\nsensor column 3 sign 2 scale 1 weight 1\n", "line 2"},
      {"fusion median\nsensor column 3 sign 1 scale 1 weight 1\n", "line 1"},
      {"fusion mean\nsmooth 0\n", "line 2"},
      {"fusion mean\nmonotone 2\n", "line 2"},
      {"fusion mean\nflat -1\n", "line 2"},
      {"sensor column 3 sign 1 scale 1 weight 1\n", "needs a fusion"},
      {"fusion mean\nsensor column 3 sign 1 scale 1 weight 1 extra\n", "line 2"},
  };
  for (const Case& c : cases) {
    Model m;
    std::string err;
    EXPECT_FALSE(ParseModel(c.text, &m, &err)) << c.text;
    EXPECT_NE(err.find(c.error), std::string::npos) << c.text << " gave: " << err;
  }
}

TEST(Table, ReportsTheLineOfABadRow) {
  TempRoot dir;
  std::string path = (dir.path() / "t.txt").string();
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"1 1 5\n1 1 6\n", ":2: time of unit 1 does not increase"},
      {"1 1 5\n1 2 x\n", ":2:3: 'x' is not a finite number"},
      {"1 1 5\n1 2 nan\n", ":2:3: 'nan' is not a finite number"},
      {"1 1 nan\n", ":1:3: 'nan' is not a finite number"},  // not taken for a header
      {"u t s\n1 1 5\n1 2 -inf\n", ":3:3: '-inf' is not a finite number"},
      {"1 1 5\n1 2 1e309\n", ":2:3: '1e309' is not a finite number"},
      {"1 1 5\n1 2 0x10\n", ":2:3: '0x10' is not a finite number"},
      {"1,1,5\n1,,6\n", ":2:2: empty cell is not a finite number"},
      {"1,1,5\n,2,6\n", ":2:1: empty unit id"},
      {"1\t1\t5\n1\t2\t\n", ":2:3: empty cell is not a finite number"},
      {"1 1 5\n1 2\n", ":2: a row needs at least 3 columns"},
      {"", "no rows"},
  };
  for (const Case& c : cases) {
    WriteFile(path, c.text);
    Table t;
    std::string err;
    EXPECT_FALSE(ReadTable(path, Layout{1, 2, {3}}, &t, &err)) << c.text;
    EXPECT_NE(err.find(c.error), std::string::npos) << c.text << " gave: " << err;
  }
}

// With Missing::kSkip a row with a bad time or sensor cell is dropped and
// counted; a cell of a column not read stays no reason to drop a row.
TEST(Table, SkipDropsRowsWithMissingValuesAndCountsThem) {
  TempRoot dir;
  std::string path = (dir.path() / "t.csv").string();
  WriteFile(path, "unit,t,s,note\n1,1,5,ok\n1,2,nan,\n1,3,7,x\n2,1,,ok\n2,2,inf,ok\n");
  Table t;
  std::string err;
  Layout skip{1, 2, {3}, table::Missing::kSkip};
  ASSERT_TRUE(ReadTable(path, skip, &t, &err)) << err;
  EXPECT_EQ(t.dropped, 3u);
  ASSERT_EQ(t.units.size(), 1u) << "unit 2 has no row left";
  EXPECT_EQ(t.units[0].time, (std::vector<double>{1, 3}));
  EXPECT_EQ(t.units[0].column[2], (std::vector<double>{5, 7}));
  // Every row dropped: an error that says so.
  WriteFile(path, "1,1,nan\n1,2,inf\n");
  EXPECT_FALSE(ReadTable(path, skip, &t, &err));
  EXPECT_NE(err.find("no rows left (2 rows with a missing value dropped)"), std::string::npos)
      << err;
}

TEST(Table, ColumnListsAndCommaSeparatedUnits) {
  std::vector<int> cols;
  std::string err;
  ASSERT_TRUE(ParseColumns("7,9-11", &cols, &err));
  EXPECT_EQ(cols, (std::vector<int>{7, 9, 10, 11}));
  EXPECT_FALSE(ParseColumns("5-3", &cols, &err));
  EXPECT_FALSE(ParseColumns("0", &cols, &err));
  Table t = ReadText("a,1,2\nb,1,3\na,2,4\n", {3});
  ASSERT_EQ(t.units.size(), 2u);
  EXPECT_EQ(t.units[0].id, "a");
  EXPECT_EQ(t.units[0].column[2], (std::vector<double>{2, 4}));
}

}  // namespace
}  // namespace olbek::hi
