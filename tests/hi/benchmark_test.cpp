// The benchmark script end to end: on a seeded synthetic fleet of
// run-to-failure units with known degradation, under a subset name with and
// without published figures, it must fit, tune, run UD_OLBEK and the band
// and print figures within a bound; on the C-MAPSS data when present; and
// it must skip cleanly without data and refuse another layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

using olbek::testing::TempRoot;
using olbek::testing::WriteFile;

std::string BuildDir() { return std::filesystem::path(OLBEK_TOOL).parent_path().string(); }

// Runs the script with `args`; returns its standard output and exit status.
std::string RunScript(const std::string& args, int* status) {
  std::string command = "python3 " + std::string(OLBEK_SOURCE_DIR) +
                        "/examples/cmapss/benchmark.py --build " + BuildDir() + " " + args +
                        " 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  *status = pclose(pipe);
  return out;
}

// The number after `label` in the printed table; NaN when it is missing.
double Figure(const std::string& out, const std::string& label) {
  size_t at = out.find(label);
  if (at == std::string::npos) return NAN;
  return std::strtod(out.c_str() + at + label.size(), nullptr);
}

// The groups of the error split printed after `title`: the sums of their
// shares (percent) and of their parts of the mean squared error.
struct SplitSums {
  int groups = 0;
  double share = 0, mse = 0;
};
SplitSums SumSplit(const std::string& out, const std::string& title) {
  SplitSums sums;
  std::istringstream lines(out.substr(std::min(out.size(), out.find(title))));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("  detected ", 0) != 0 && line.rfind("  undetected ", 0) != 0) continue;
    // The last five cells: share %, RMSE, mean, of MSE, of PHM08.
    std::vector<std::string> cells;
    std::istringstream words(line);
    for (std::string w; words >> w;) cells.push_back(w);
    if (cells.size() < 7) continue;
    size_t n = cells.size();
    sums.share += std::strtod(cells[n - 5].c_str(), nullptr);
    sums.mse += std::strtod(cells[n - 2].c_str(), nullptr);
    ++sums.groups;
  }
  return sums;
}

// The error split covers every engine once: its shares add up to 100 % and
// its parts of the mean squared error to the square of the printed RMSE.
void ExpectSplitAddsUp(const std::string& out) {
  SplitSums split = SumSplit(out, "where the error lies");
  double rmse = Figure(out, "RMSE capped at 125");
  EXPECT_GE(split.groups, 2) << out;
  EXPECT_NEAR(split.share, 100, 0.05 * split.groups) << out;
  EXPECT_NEAR(split.mse, rmse * rmse, 0.05 * split.groups + 0.01 * rmse) << out;
}

// One unit in C-MAPSS layout: unit, cycle, three settings, 21 sensors.
// Sensors 2-5 rise and 7-8 fall with wear exp((t - life) / 30), 1 and 6 are
// constant, the rest noise only.
void WriteUnit(std::ostringstream& out, int unit, int cycles, int life, std::mt19937& rng) {
  std::normal_distribution<double> noise(0, 1);
  for (int t = 1; t <= cycles; ++t) {
    double wear = std::exp((t - life) / 30.0);
    out << unit << ' ' << t << " 0 0 100";
    for (int s = 1; s <= 21; ++s) {
      double v = 100 + s;
      if (s == 1 || s == 6) {
        out << ' ' << v;
        continue;
      }
      if (s >= 2 && s <= 5) v += 4 * wear;
      if (s == 7 || s == 8) v -= 4 * wear;
      out << ' ' << v + 0.3 * noise(rng);
    }
    out << '\n';
  }
}

// A seeded synthetic fleet in C-MAPSS layout under the subset name `subset`.
void WriteFleet(const olbek::testing::TempRoot& dir, const std::string& subset) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> lives(150, 260);
  std::ostringstream train, test, truth;
  for (int u = 1; u <= 30; ++u) {
    int life = lives(rng);
    WriteUnit(train, u, life, life, rng);
  }
  for (int u = 1; u <= 30; ++u) {
    int life = lives(rng);
    int left = std::uniform_int_distribution<int>(5, 100)(rng);
    WriteUnit(test, u, life - left, life, rng);
    truth << left << '\n';
  }
  WriteFile(dir / ("train_" + subset + ".txt"), train.str());
  WriteFile(dir / ("test_" + subset + ".txt"), test.str());
  WriteFile(dir / ("RUL_" + subset + ".txt"), truth.str());
}

struct SubsetCase {
  const char* subset;
  bool published;    // the README compares this subset with published figures
  const char* band;  // the band's options; the quantile band must cover
};

void PrintTo(const SubsetCase& c, std::ostream* os) { *os << c.subset; }

class BenchmarkSubset : public ::testing::TestWithParam<SubsetCase> {};

TEST_P(BenchmarkSubset, SyntheticFleetWithinBound) {
  TempRoot dir;
  std::string subset = GetParam().subset;
  WriteFleet(dir, subset);
  int status = 0;
  std::string root = (dir / "root").string();
  std::string out =
      RunScript("--data " + dir.str() + " --subset " + subset + " --quick --jobs 2 --seed 3 " +
                    GetParam().band + " --root " + root,
                &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("UD_OLBEK on the 30 " + subset + " test engines"), std::string::npos) << out;
  double rmse = Figure(out, "RMSE capped at 125");
  EXPECT_LT(rmse, 18) << out;                               // measured 14.2
  EXPECT_GT(Figure(out, "within +-20 cycles"), 70) << out;  // measured 80
  ExpectSplitAddsUp(out);
  // The quantile members' band covers most last rows' truth.
  double coverage = Figure(out, "10-90 % band covers truth");
  EXPECT_LE(coverage, 100) << out;
  if (std::string(GetParam().band).find("kbest") == std::string::npos) {
    EXPECT_GT(coverage, 60) << out;                               // measured 83.3
    EXPECT_GT(Figure(out, "10-90 % band mean width"), 5) << out;  // measured 22.3
  }
  EXPECT_EQ(out.find("CNN                         18.4    1290") != std::string::npos,
            GetParam().published)
      << out;
  // The kept root holds every unit's band file beside its output.
  for (int u : {1, 30}) {
    std::string unit = std::to_string(u);
    EXPECT_TRUE(std::filesystem::exists(root + "/OLBEK/DATA/DOUT/ND_" + unit + "_DW_P0" +
                                        (u <= 24 ? "1" : "2") + "_UNIT" + unit +
                                        "_OUT.csv.band.csv"))
        << "unit " << u;
  }
}

INSTANTIATE_TEST_SUITE_P(Subsets, BenchmarkSubset,
                         ::testing::Values(SubsetCase{"FD001", true, "--ensemble 4"},
                                           SubsetCase{"FD004", false, "--band kbest --ensemble 1"}),
                         [](const ::testing::TestParamInfo<SubsetCase>& info) {
                           return std::string(info.param.subset);
                         });

TEST(Benchmark, RefusesAnotherLayout) {
  TempRoot dir;
  WriteFleet(dir, "FD002");
  WriteFile(dir / "train_FD002.txt", "1 1 0 0 100 5\n");
  int status = 0;
  std::string out = RunScript("--data " + dir.str() + " --subset FD002", &status);
  EXPECT_NE(status, 0) << out;
  EXPECT_NE(out.find("train_FD002.txt:1: 6 columns"), std::string::npos) << out;
}

TEST(Benchmark, SkipsWithoutData) {
  TempRoot dir;
  int status = 0;
  std::string out = RunScript("--data " + (dir / "none").string(), &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("benchmark skipped"), std::string::npos) << out;
}

TEST(Benchmark, CmapssFd001) {
  std::string data = std::string(OLBEK_SHARED_DIR) + "/data/cmapss";
  if (!std::filesystem::exists(data + "/train_FD001.txt")) {
    GTEST_SKIP() << "no C-MAPSS data in " << data;
  }
  int status = 0;
  // One seed and four band members keep it to a minute; it chooses nothing.
  std::string out = RunScript("--data " + data + " --jobs 4 --seed 1 --ensemble 4", &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("UD_OLBEK on the 100 FD001 test engines"), std::string::npos) << out;
  // Bounds well above the measured figures: a regression, not noise, fails.
  EXPECT_LT(Figure(out, "RMSE capped at 125"), 20) << out;         // measured 18.62
  EXPECT_LT(Figure(out, "PHM08 score capped"), 1000) << out;       // measured 663
  EXPECT_GT(Figure(out, "10-90 % band covers truth"), 45) << out;  // measured 69
  EXPECT_GT(Figure(out, "10-90 % band mean width"), 10) << out;    // measured 26.2
  ExpectSplitAddsUp(out);
}

}  // namespace
