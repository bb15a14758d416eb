// Bands: the ensemble file read back as written, the quantile rule, and
// `olbek band` against UD_OLBEK itself: each member's RUL must be what the
// program writes for a root made with that member's parameter set.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <sstream>

#include "hi/apply_util.h"
#include "snapshot/snapshot.h"
#include "test_util.h"
#include "tune/tune.h"

namespace olbek::tune {
namespace {

using olbek::testing::ApplyAndBuild;
using olbek::testing::kRisingSensorModel;
using olbek::testing::ReadFile;
using olbek::testing::Shell;
using olbek::testing::TempRoot;
using olbek::testing::WriteFile;

TEST(Ensemble, ReadsBackWhatTuneWrites) {
  TempRoot dir;
  std::vector<Trial> kept(3);
  kept[0].params = Params{13.9056, 6, 2, 96.1627, 1.9846, 105.03, 5};
  kept[1].params = Params{0.5, 25, 1, 1, 0.1, 10, 1};
  kept[2].params = Params{25, 2, 5, 10000, 10, 2000, 6};
  for (size_t i = 0; i < kept.size(); ++i) kept[i].score.loss = 14 + 0.5 * static_cast<double>(i);
  std::string path = (dir / "ensemble.txt").string();
  WriteFile(path, FormatEnsemble("olbek tune: a comment", kept[1], kept));
  std::vector<Member> members;
  std::string err;
  ASSERT_TRUE(ReadEnsemble(path, &members, &err)) << err;
  ASSERT_EQ(members.size(), 3u);
  for (size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(rootwrite::FormatSettings(members[i]),
              rootwrite::FormatSettings(ToSettings(kept[i].params)))
        << "member " << i;
  }
  // `olbek hi apply --params` reads the best set from the same file.
  std::vector<rootwrite::Setting> best;
  ASSERT_TRUE(rootwrite::ReadSettings(path, &best, &err)) << err;
  EXPECT_EQ(rootwrite::FormatSettings(best), rootwrite::FormatSettings(ToSettings(kept[1].params)));
}

TEST(Ensemble, PlainParamsFileIsOneMemberAndBadLinesAreNamed) {
  TempRoot dir;
  WriteFile(dir / "params.txt", "% tuned\nFDNM = 2\nPITTFF = 150\n");
  std::vector<Member> members;
  std::string err;
  ASSERT_TRUE(ReadEnsemble((dir / "params.txt").string(), &members, &err)) << err;
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(rootwrite::FormatSettings(members[0]), "FDNM = 2\nPITTFF = 150\n");
  WriteFile(dir / "bad.txt", "FDNM = 2\nENDDEF\nMEMBER 1 2 3 4 5 6 7 8\nMEMBER 1 2 3 4 5 6 -7 8\n");
  EXPECT_FALSE(ReadEnsemble((dir / "bad.txt").string(), &members, &err));
  EXPECT_NE(err.find("bad.txt:4: value of PITTFF"), std::string::npos) << err;
}

TEST(Quantile, LinearBetweenOrderStatistics) {
  struct Case {
    std::vector<double> values;
    double q, expected;
  };
  for (const Case& c :
       {Case{{5, 1, 4, 2, 3}, 0.1, 1.4}, Case{{5, 1, 4, 2, 3}, 0.5, 3},
        Case{{5, 1, 4, 2, 3}, 0.9, 4.6}, Case{{7}, 0.1, 7}, Case{{10, 20}, 0.9, 19}}) {
    std::vector<double> v = c.values;
    EXPECT_NEAR(Quantile(&v, c.q), c.expected, 1e-12) << "q " << c.q << " of " << c.values.size();
  }
}

// Two units in C-MAPSS layout whose sensor in column 6 rises late in life.
std::string Table() {
  std::mt19937 rng(3);
  std::normal_distribution<double> noise(0, 0.02);
  std::ostringstream text;
  for (int unit : {4, 9}) {
    int cycles = unit == 4 ? 160 : 210;
    for (int t = 1; t <= cycles; ++t) {
      double wear = std::exp((t - cycles) / 35.0);
      text << unit << ' ' << t << " 0 0 0 " << 10 + 3 * wear + noise(rng) << " 1\n";
    }
  }
  return text.str();
}

// The DT and RUL columns of a unit's output data set.
std::vector<std::pair<double, double>> OutputRul(const std::string& root, const std::string& unit) {
  std::istringstream in(
      ReadFile(root + "/OLBEK/DATA/DOUT/ND_" + unit + "_DW_P01_UNIT" + unit + "_OUT.csv"));
  std::vector<std::pair<double, double>> rows;
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    double flag, dt, da, rul;
    char c;
    std::istringstream fields(line);
    fields >> flag >> c >> dt >> c >> da >> c >> rul;
    rows.emplace_back(dt, rul);
  }
  return rows;
}

constexpr const char* kParamsA =
    "FDNM = 2\nFDCPTS = 15\nFDPTS = 3\nFFPFAIL = 30\nFDNV = 1.5\nPITTFF = 120\nPIFFSMOD = 2\n";
constexpr const char* kParamsB =
    "FDNM = 0.5\nFDCPTS = 5\nFDPTS = 5\nFFPFAIL = 20\nFDNV = 0.7\nPITTFF = 90.5\nPIFFSMOD = 1\n";
// The same two sets as MEMBER lines (loss, then the parameters in ToSettings order).
constexpr const char* kMemberA = "MEMBER 1 2 15 3 30 1.5 120 2\n";
constexpr const char* kMemberB = "MEMBER 2 0.5 5 5 20 0.7 90.5 1\n";

class BandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir_ / "table.txt", Table());
    WriteFile(dir_ / "model.txt", kRisingSensorModel);
    WriteFile(dir_ / "a.txt", kParamsA);
    WriteFile(dir_ / "b.txt", kParamsB);
    for (const char* set : {"a", "b"}) {
      ASSERT_NO_FATAL_FAILURE(
          ApplyAndBuild(dir_.path(), Root(set), (dir_ / set).string() + ".txt"));
    }
  }
  std::string Root(const std::string& set) const { return (dir_ / ("root-" + set)).string(); }

  // Runs olbek band on root A with `ensemble` as the file; its exit status.
  int Band(const std::string& ensemble) {
    WriteFile(dir_ / "ensemble.txt", ensemble);
    int status = Shell(std::string(OLBEK_TOOL) + " band " + Root("a") + " --ensemble " +
                       (dir_ / "ensemble.txt").string());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  TempRoot dir_;
};

// Checks root A's band files: DT and RUL are A's own output, and the band at
// each row is what `expect` makes of the RULs UD_OLBEK wrote with A and with B.
void ExpectBand(const std::string& root_a, const std::string& root_b, double (*p10)(double, double),
                double (*p50)(double, double), double (*p90)(double, double)) {
  for (std::string unit : {"4", "9"}) {
    std::string path =
        root_a + "/OLBEK/DATA/DOUT/ND_" + unit + "_DW_P01_UNIT" + unit + "_OUT.csv.band.csv";
    std::istringstream in(ReadFile(path));
    std::string line;
    std::getline(in, line);
    ASSERT_EQ(line, "DT,RUL,RUL_P10,RUL_P50,RUL_P90") << path;
    auto a = OutputRul(root_a, unit), b = OutputRul(root_b, unit);
    ASSERT_EQ(a.size(), b.size());
    size_t n = 0;
    for (; std::getline(in, line); ++n) {
      ASSERT_LT(n, a.size()) << path << ": more rows than the output";
      std::vector<double> v;
      std::istringstream fields(line);
      for (std::string f; std::getline(fields, f, ',');) v.push_back(std::stod(f));
      ASSERT_EQ(v.size(), 5u) << path << " line " << n + 2;
      double ra = a[n].second, rb = b[n].second;
      // The outputs carry six decimals; the band is the engine's own doubles.
      const char* names[] = {"DT", "RUL", "RUL_P10", "RUL_P50", "RUL_P90"};
      double want[] = {a[n].first, ra, p10(ra, rb), p50(ra, rb), p90(ra, rb)};
      for (int f = 0; f < 5; ++f) {
        // The first wrong field of a file is enough to say where it fails.
        ASSERT_NEAR(v[f], want[f], 1e-6 * std::max(1.0, std::abs(want[f])))
            << path << " line " << n + 2 << " field " << names[f];
      }
    }
    EXPECT_EQ(n, a.size()) << path << ": one band row per output row";
    // The tools that draw and score the band read it back.
    std::vector<snapshot::BandRow> read;
    std::string err;
    ASSERT_TRUE(snapshot::ReadBand(path, &read, &err)) << err;
    EXPECT_EQ(read.size(), a.size()) << path;
  }
}

TEST_F(BandTest, OneMemberIsTheProgramRunWithThatSet) {
  // A plain PARAMS file: the ensemble of its one set.
  ASSERT_EQ(Band(kParamsB), 0);
  auto b = [](double, double rb) { return rb; };
  ExpectBand(Root("a"), Root("b"), b, b, b);
}

TEST_F(BandTest, TwoMembersGiveTheQuantilesOfTheirRuns) {
  ASSERT_EQ(Band(std::string(kParamsA) + "ENDDEF\n" + kMemberA + kMemberB), 0);
  ExpectBand(
      Root("a"), Root("b"),
      [](double ra, double rb) { return std::min(ra, rb) + 0.1 * std::abs(ra - rb); },
      [](double ra, double rb) { return (ra + rb) / 2; },
      [](double ra, double rb) { return std::max(ra, rb) - 0.1 * std::abs(ra - rb); });
}

TEST_F(BandTest, RefusesAnOutputItsInputCannotHaveMade) {
  // An input cut below its output: the band would not match the rows.
  std::string input = Root("a") + "/OLBEK/DATA/DINP/UNIT4.txt";
  std::string text = ReadFile(input);
  WriteFile(input, text.substr(0, text.size() / 2));
  EXPECT_EQ(Band(kParamsB), 1);
}

}  // namespace
}  // namespace olbek::tune
