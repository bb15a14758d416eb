// The benchmark script end to end: on a seeded synthetic fleet of
// run-to-failure units with known degradation it must fit, tune, run
// UD_OLBEK and print figures within a bound; on the C-MAPSS data when
// present; and it must skip cleanly without data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <sstream>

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

TEST(Benchmark, SyntheticFleetWithinBound) {
  TempRoot dir;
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
  WriteFile(dir / "train_FD001.txt", train.str());
  WriteFile(dir / "test_FD001.txt", test.str());
  WriteFile(dir / "RUL_FD001.txt", truth.str());
  int status = 0;
  std::string out = RunScript("--data " + dir.str() + " --quick --jobs 2", &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("UD_OLBEK on the 30 test engines"), std::string::npos) << out;
  double rmse = Figure(out, "RMSE capped at 125");
  EXPECT_LT(rmse, 18) << out;                               // measured 11.6
  EXPECT_GT(Figure(out, "within +-20 cycles"), 70) << out;  // measured 90
  EXPECT_NE(out.find("CNN                         18.4    1290"), std::string::npos) << out;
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
  std::string out = RunScript("--data " + data + " --jobs 2", &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("UD_OLBEK on the 100 test engines"), std::string::npos) << out;
  // Bounds well above the measured figures: a regression, not noise, fails.
  EXPECT_LT(Figure(out, "RMSE capped at 125"), 20) << out;    // measured 17.90
  EXPECT_LT(Figure(out, "PHM08 score capped"), 1000) << out;  // measured 748
}

}  // namespace
