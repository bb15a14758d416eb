// Replays the engine's golden data sets: every input pair of each node goes
// through OLBEK22 and the formatted outputs must equal the golden rows.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "samples.h"

namespace olbek::engine {
namespace {

// Strips semicolons as well as white space, so a row end such as "0;\r" comes out as "0". Text
// made up of nothing else gives an empty string.
std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r\n;");
  if (b == std::string::npos) return "";
  const size_t e = s.find_last_not_of(" \t\r\n;");
  return s.substr(b, e - b + 1);
}

// Gives a value the golden text form: six decimals, with the padding of width 10 trimmed away, so
// 1.5 becomes "1.500000".
std::string Fixed(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%10.6f", v);
  return Trim(buf);
}

// Empty fields between commas are kept, so column positions stay fixed. getline yields no field
// after a comma that ends the line.
std::vector<std::string> SplitCsv(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream ss(line);
  std::string f;
  while (std::getline(ss, f, ',')) out.push_back(Trim(f));
  return out;
}

class GoldenReplay : public ::testing::TestWithParam<int> {};

TEST_P(GoldenReplay, RowsMatch) {
  const std::filesystem::path root = std::filesystem::path(OLBEK_SHARED_DIR) / "golden" / "engine";
  if (!std::filesystem::exists(root)) GTEST_SKIP() << "no golden data at " << root;
  const int n = GetParam();
  const std::string id = std::to_string(n);
  const auto input = root / "input" / "OLBEK" / "DATA" / "DINP" / ("S" + id + ".txt");
  const auto ndef = root / "input" / "OLBEK" / "DEFS" / "NDEF" / ("E" + id + ".txt");
  const auto golden =
      root / "after-1" / "OLBEK" / "DATA" / "DOUT" / ("ND_" + id + "_DW_ENG_S" + id + "_OUT.csv");
  if (!std::filesystem::exists(input) || !std::filesystem::exists(golden)) GTEST_SKIP();

  // The workspace as the program builds it from the node's NDEF.
  AW aw = samples::WorkspaceFromNdef(ndef.string());
  IOB iob;
  Engine engine;
  std::ifstream in(input);
  std::ifstream want(golden);
  std::string line;
  std::string row;
  std::getline(want, row);  // header
  int pairs = 0;
  while (std::getline(in, line)) {
    // A line that does not start with two numbers is no pair; it reaches neither the engine nor
    // the golden reader, which keeps both files in step.
    if (std::sscanf(line.c_str(), "%lf %lf", &iob.DT, &iob.DA) != 2) continue;
    // The same aw and iob serve as input and output, so each pair continues from the state the
    // previous pair left. Pairs must therefore run in file order.
    engine.OLBEK22(aw, iob, &aw, &iob);
    ++pairs;
    ASSERT_TRUE(static_cast<bool>(std::getline(want, row))) << "golden ends at pair " << pairs;
    const std::vector<std::string> g = SplitCsv(row);
    // The size is asserted before any indexing: the 13 values lie in g[1] to g[13] and the four
    // codes in g[14] to g[17].
    ASSERT_EQ(g.size(), 19u);
    const double values[13] = {iob.DT,    iob.DA, iob.RUL, iob.PH,  iob.SOH, iob.BD,  iob.EOL,
                               iob.FDNOM, iob.FD, iob.FFP, iob.DPS, iob.FFS, iob.FFIN};
    for (int c = 0; c < 13; ++c) {
      // Compared as text, so a difference counts once it changes the sixth decimal. The message
      // counts columns from 1, hence c + 2 for g[c + 1].
      ASSERT_EQ(Fixed(values[c]), g[c + 1]) << "pair " << pairs << " column " << c + 2;
    }
    const int codes[4] = {iob.RC0, iob.RS0, iob.RC1, iob.RS1};
    for (int c = 0; c < 4; ++c) {
      ASSERT_EQ(std::to_string(codes[c]), g[c + 14]) << "pair " << pairs << " code " << c;
    }
  }
  // Without this an input holding no pairs would pass with nothing compared.
  EXPECT_GT(pairs, 0);
  EXPECT_FALSE(static_cast<bool>(std::getline(want, row))) << "golden has more rows";
}

INSTANTIATE_TEST_SUITE_P(Nodes, GoldenReplay, ::testing::Values(1, 2, 3, 4, 5, 6),
                         [](const auto& info) { return "Node" + std::to_string(info.param); });

}  // namespace
}  // namespace olbek::engine
