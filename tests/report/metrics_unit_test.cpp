// The report's scores on small hand-computed nodes, and the thinning of long
// series for drawing.
#include <gtest/gtest.h>

#include <cmath>

#include "report/report.h"

namespace olbek::report {
namespace {

Row At(double dt, double rul, double soh) {
  Row r;
  r.dt = dt;
  r.rul = rul;
  r.soh = soh;
  return r;
}

// Failure at 10. Healthy (SOH 100) up to 4 with wild predictions that must not
// count; degraded from 5. Errors (predicted - true) from 5 to 10: 3, 0, 0.5,
// 0, 0, 1; the row at 11 lies past the failure and is not scored either.
std::vector<Row> Degrading() {
  return {At(1, 200, 100), At(2, 200, 100), At(3, 200, 100), At(4, 200, 100),
          At(5, 8, 90),    At(6, 4, 70),    At(7, 3.5, 50),  At(8, 2, 30),
          At(9, 1, 10),    At(10, 1, 5),    At(11, 0, 0)};
}

TEST(Phm08, LatePredictionsCostMoreThanEarlyOnes) {
  EXPECT_DOUBLE_EQ(Phm08(0), 0);
  EXPECT_NEAR(Phm08(-13), std::exp(1) - 1, 1e-12);  // 13 early costs what 10 late costs
  EXPECT_NEAR(Phm08(10), std::exp(1) - 1, 1e-12);
  EXPECT_NEAR(Phm08(13), std::exp(1.3) - 1, 1e-12);
  EXPECT_GT(Phm08(5), Phm08(-5));
}

TEST(ScoreNode, DegradingNodeMatchesHandComputedFigures) {
  std::vector<Row> rows = Degrading();
  Metrics m = ScoreNode(rows, 10, {});
  EXPECT_EQ(m.scored, 6u);
  EXPECT_NEAR(m.rmse, std::sqrt(10.25 / 6), 1e-12);
  EXPECT_NEAR(m.mae, 4.5 / 6, 1e-12);
  EXPECT_NEAR(m.phm08, std::exp(0.1) - 1, 1e-12);  // last row up to 10: 1 cycle late
  // Inside the 20 % cone: 6 (0 <= 0.8), 7 (0.5 <= 0.6), 8, 9; not 5 (3 > 1) or 10 (1 > 0).
  EXPECT_NEAR(m.within_alpha, 4.0 / 6, 1e-12);
  // t_lambda = 5 + 0.5 * (10 - 5); the prediction in force is the one at 7.
  EXPECT_DOUBLE_EQ(m.t_lambda, 7.5);
  EXPECT_TRUE(m.alpha_lambda);
  EXPECT_NEAR(m.relative_accuracy, 1 - 0.5 / 3, 1e-12);
  // Band 0.2 * 10 = 2: every error from 6 on is inside it, the one at 5 is not.
  EXPECT_DOUBLE_EQ(m.horizon, 4);
}

TEST(ScoreNode, CapScoresCappedPredictionsAgainstCappedTruth) {
  std::vector<Row> rows = Degrading();
  ScoreOptions opt;
  opt.cap = 3;
  Metrics m = ScoreNode(rows, 10, opt);
  // Capped at 3 only the last row keeps an error (1 against 0).
  EXPECT_EQ(m.scored, 6u);
  EXPECT_NEAR(m.rmse, std::sqrt(1.0 / 6), 1e-12);
  EXPECT_NEAR(m.mae, 1.0 / 6, 1e-12);
  EXPECT_NEAR(m.relative_accuracy, 1, 1e-12);
}

TEST(ScoreNode, LambdaMovesTheTestPoint) {
  std::vector<Row> rows = Degrading();
  ScoreOptions opt;
  opt.lambda = 0;  // the first scored prediction, 3 too late against 5: outside the cone
  Metrics m = ScoreNode(rows, 10, opt);
  EXPECT_DOUBLE_EQ(m.t_lambda, 5);
  EXPECT_FALSE(m.alpha_lambda);
  EXPECT_NEAR(m.relative_accuracy, 1 - 3.0 / 5, 1e-12);
}

TEST(ScoreNode, AllHealthyNodeHasNothingToScore) {
  std::vector<Row> rows = {At(1, 200, 100), At(2, 200, 100), At(3, 200, 100)};
  Metrics m = ScoreNode(rows, 50, {});
  EXPECT_EQ(m.scored, 0u);
  EXPECT_TRUE(std::isnan(m.rmse));
  EXPECT_TRUE(std::isnan(m.mae));
  EXPECT_TRUE(std::isnan(m.within_alpha));
  EXPECT_TRUE(std::isnan(m.relative_accuracy));
  EXPECT_TRUE(std::isnan(m.horizon));
  EXPECT_FALSE(m.alpha_lambda);
  // The last prediction still has a score: 200 against 47 is 153 late.
  EXPECT_NEAR(m.phm08, std::exp(15.3) - 1, 1e-6);
}

TEST(ScoreNode, NodeWhoseDegradationBeginsAfterTheFailureTime) {
  // All rows past the failure time: no last prediction and nothing scored.
  std::vector<Row> late = {At(20, 5, 80), At(21, 4, 60)};
  Metrics m = ScoreNode(late, 10, {});
  EXPECT_EQ(m.scored, 0u);
  EXPECT_TRUE(std::isnan(m.phm08));
  EXPECT_TRUE(std::isnan(m.rmse));
  // Healthy up to the failure time, degraded only after it.
  std::vector<Row> rows = {At(8, 12, 100), At(10, 10, 100), At(12, 3, 40)};
  m = ScoreNode(rows, 10, {});
  EXPECT_EQ(m.scored, 0u);
  EXPECT_NEAR(m.phm08, std::exp(1.0) - 1, 1e-12);  // the row at 10: 10 against 0
}

TEST(ScoreFleet, PoolsRowsSumsPhm08AndCountsPasses) {
  std::vector<Row> rows = Degrading();
  Metrics a = ScoreNode(rows, 10, {});
  Metrics healthy = ScoreNode(std::vector<Row>{At(1, 200, 100)}, 50, {});
  std::vector<Row> exact = {At(1, 4, 90), At(3, 2, 50), At(5, 0, 0)};
  Metrics b = ScoreNode(exact, 5, {});
  ASSERT_EQ(b.scored, 3u);
  ASSERT_EQ(b.rmse, 0);
  FleetMetrics f = ScoreFleet(std::vector<Metrics>{a, healthy, b});
  EXPECT_EQ(f.nodes, 3u);
  EXPECT_EQ(f.scored, 9u);
  EXPECT_NEAR(f.rmse, std::sqrt(10.25 / 9), 1e-12);
  EXPECT_NEAR(f.mae, 4.5 / 9, 1e-12);
  EXPECT_NEAR(f.within_alpha, (4.0 + 3.0) / 9, 1e-12);
  EXPECT_NEAR(f.phm08, a.phm08 + healthy.phm08 + b.phm08, 1e-9);
  EXPECT_EQ(f.passed, 2u);
  EXPECT_NEAR(f.relative_accuracy, (a.relative_accuracy + 1) / 2, 1e-12);
  EXPECT_NEAR(f.horizon, (4.0 + 4.0) / 2, 1e-12);
}

TEST(ScoreFleet, NoScoredRowsGiveNoFigures) {
  FleetMetrics f = ScoreFleet(std::vector<Metrics>{});
  EXPECT_EQ(f.nodes, 0u);
  EXPECT_TRUE(std::isnan(f.rmse));
  EXPECT_TRUE(std::isnan(f.horizon));
}

TEST(Decimate, ShortSeriesAreKeptWhole) {
  std::vector<Row> rows(50);
  double Row::*const fields[] = {&Row::da};
  std::vector<uint32_t> keep = Decimate(rows, fields, 100);
  ASSERT_EQ(keep.size(), 50u);
  for (uint32_t i = 0; i < 50; ++i) EXPECT_EQ(keep[i], i);
}

TEST(Decimate, PeaksAndDipsOfEveryFieldSurvive) {
  constexpr size_t kRows = 100000, kMax = 1000;
  std::vector<Row> rows(kRows);
  for (size_t i = 0; i < kRows; ++i) {
    rows[i].dt = static_cast<double>(i);
    rows[i].da = 100 + std::sin(i * 0.01);
    rows[i].rul = 50;
  }
  rows[43210].da = 1000;  // a one-row spike in one field
  rows[777].rul = -5;     // a one-row dip in another
  rows[99998].da = NAN;   // a value that is not a number never hides the others
  double Row::*const fields[] = {&Row::da, &Row::rul};
  std::vector<uint32_t> keep = Decimate(rows, fields, kMax);
  EXPECT_LE(keep.size(), kMax);
  EXPECT_GT(keep.size(), kMax / 4);
  EXPECT_EQ(keep.front(), 0u);
  EXPECT_EQ(keep.back(), kRows - 1);
  EXPECT_TRUE(std::is_sorted(keep.begin(), keep.end()));
  EXPECT_EQ(std::adjacent_find(keep.begin(), keep.end()), keep.end()) << "an index kept twice";
  EXPECT_TRUE(std::binary_search(keep.begin(), keep.end(), 43210u)) << "spike of DA lost";
  EXPECT_TRUE(std::binary_search(keep.begin(), keep.end(), 777u)) << "dip of RUL lost";
}

}  // namespace
}  // namespace olbek::report
