// `olbek hi fit`, `hi apply` and `tune` end to end on a small table of
// run-to-failure units: cells that are no finite number stop the command
// with their place or, with --missing skip, drop their rows; `hi apply`
// replaces nothing without --force and then names the systems to build
// again and writes every time exactly; and a write the system refuses
// leaves every old file as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "fleet/fleet_util.h"
#include "test_util.h"

namespace olbek::tools {
namespace {

namespace fs = std::filesystem;
using e2e::Quote;
using e2e::RunResult;
using e2e::SnapshotTree;
using fleet::testing::RunTool;
using fleet::testing::ToolCommand;
using olbek::testing::ReadFile;
using olbek::testing::TempRoot;
using olbek::testing::WriteFile;

// `units` units of 41, 42, ... cycles: column 3 constant, 4 falls and 5
// rises with wear; the header is line 1, unit u's cycle t is on line
// 1 + (sum of the earlier units' cycles) + t.
std::string WearTable(int units) {
  std::string text = "unit,cycle,const,falling,rising\n";
  char line[128];
  for (int u = 1; u <= units; ++u) {
    int n = 40 + u;
    for (int t = 1; t <= n; ++t) {
      double w = std::exp((t - n) / 10.0);
      std::snprintf(line, sizeof line, "%d,%d,7.5,%.4f,%.4f\n", u, t,
                    50 - 3 * w + 0.01 * ((t * 7 + u) % 5), 3 + 2 * w + 0.01 * ((t * 3 + u) % 7));
      text += line;
    }
  }
  return text;
}

// Replaces the cell at (1-based) `line` and `column` of a CSV text.
std::string SetCell(std::string text, int line, int column, const std::string& cell) {
  size_t at = 0;
  for (int l = 1; l < line; ++l) at = text.find('\n', at) + 1;
  for (int c = 1; c < column; ++c) at = text.find(',', at) + 1;
  size_t end = text.find_first_of(",\n", at);
  return text.replace(at, end - at, cell);
}

class HiTools : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(table_, WearTable(30));
    RunResult r = Tool({"hi", "fit", table_.string(), "-o", model_.string(), "--sensors", "3-5"});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  RunResult Tool(const std::vector<std::string>& args) { return RunTool(args, dir_ / "run"); }
  // The command run under a file size limit of 0, so that every write to a
  // file fails with EFBIG; what it prints goes through a pipe, which the
  // limit does not cover (both streams in `err`).
  RunResult ToolWithoutRoom(const std::vector<std::string>& args) {
    RunResult r =
        e2e::RunShell("{ ( trap '' XFSZ; ulimit -f 0; " + ToolCommand(args) +
                          " 2>&1; echo \"status $?\" ) | cat; }",
                      (dir_.path().parent_path() / dir_.path().filename()).string() + ".run");
    size_t at = r.out.rfind("status ");
    r.status = at == std::string::npos ? -1 : std::atoi(r.out.c_str() + at + 7);
    r.err = r.out;
    return r;
  }
  std::string Input(int unit) const {
    return (root_ / "OLBEK/DATA/DINP" / ("UNIT" + std::to_string(unit) + ".txt")).string();
  }

  TempRoot dir_;
  fs::path table_ = dir_ / "t.csv";
  fs::path bad_ = dir_ / "bad.csv";
  fs::path model_ = dir_ / "model.txt";
  fs::path root_ = dir_ / "root";
};

TEST_F(HiTools, CellsThatAreNoFiniteNumberStopEveryCommandOrDropTheirRow) {
  // Unit 1's cycle 5 is on line 6; column 5 is a sensor the model reads.
  const std::string table = WearTable(30);
  struct Cell {
    int column;
    std::string text;
    std::string shown;
  } cells[] = {{5, "nan", "'nan'"},   {5, "inf", "'inf'"},       {4, "1e309", "'1e309'"},
               {2, "", "empty cell"}, {5, "broken", "'broken'"}, {4, "0x10", "'0x10'"}};
  const std::string tune_out = (dir_ / "params.txt").string();
  for (const Cell& c : cells) {
    WriteFile(bad_, SetCell(table, 6, c.column, c.text));
    const std::string where = bad_.string() + ":6:" + std::to_string(c.column) + ": " + c.shown +
                              " is not a finite number";
    const std::vector<std::vector<std::string>> commands = {
        {"hi", "fit", bad_.string(), "-o", (dir_ / "m2.txt").string(), "--sensors", "3-5"},
        {"hi", "apply", model_.string(), bad_.string(), root_.string()},
        {"tune", bad_.string(), "--model", model_.string(), "-o", tune_out, "--quick"}};
    for (const auto& args : commands) {
      RunResult r = Tool(args);
      EXPECT_EQ(r.status, 1) << args[0] << " " << args[1] << " with '" << c.text << "'";
      EXPECT_NE(r.err.find(where), std::string::npos) << args[1] << ": " << r.err;
    }
    EXPECT_FALSE(fs::exists(dir_ / "m2.txt") || fs::exists(root_) || fs::exists(tune_out))
        << "a command wrote after a bad cell '" << c.text << "'";
  }
  // Skipped: the row is dropped and counted, the rest is used.
  WriteFile(bad_, SetCell(SetCell(table, 6, 5, "nan"), 9, 4, ""));
  RunResult r =
      Tool({"hi", "apply", model_.string(), bad_.string(), root_.string(), "--missing", "skip"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(bad_.string() + ": 2 rows with a missing value dropped"), std::string::npos)
      << r.out;
  std::string input = ReadFile(Input(1));
  EXPECT_EQ(input.find("\n5 "), std::string::npos) << "cycle 5 should be dropped";
  EXPECT_EQ(input.find("\n8 "), std::string::npos) << "cycle 8 should be dropped";
  EXPECT_NE(input.find("\n6 "), std::string::npos) << input.substr(0, 200);
  // Every row dropped: an error, and nothing written.
  WriteFile(bad_, "unit,cycle,const,falling,rising\n1,1,7.5,nan,3\n1,2,7.5,50,\n");
  r = Tool(
      {"tune", bad_.string(), "--model", model_.string(), "-o", tune_out, "--missing", "skip"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no rows left (2 rows with a missing value dropped)"), std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(tune_out));
}

// Times with more than ten significant digits (epoch seconds with a
// fraction) reach the input exactly: rounded, a quarter-second series
// would repeat times, which the program refuses as not increasing.
TEST_F(HiTools, ApplyWritesEveryTimeExactly) {
  std::string table = WearTable(2);
  for (int line = 2; line <= 1 + 41 + 42; ++line) {
    char time[32];
    std::snprintf(time, sizeof time, "%.2f", 1767225600 + line / 4.0);
    table = SetCell(table, line, 2, time);
  }
  WriteFile(table_, table);
  RunResult r = Tool({"hi", "apply", model_.string(), table_.string(), root_.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string input = "\n" + ReadFile(Input(1));
  for (const char* line : {"1767225600.5 ", "1767225600.75 ", "1767225601 ", "1767225601.25 "}) {
    EXPECT_NE(input.find(std::string("\n") + line), std::string::npos)
        << "no line starting '" << line << "' in:\n"
        << input.substr(0, 200);
  }
}

// The units live 41-70 cycles, so a free search puts the healthy RUL
// (PITTFF) far below the cap of 125; by default it is held at the cap.
TEST_F(HiTools, TuneHoldsTheHealthyRulAtTheCapUnlessToldNotTo) {
  const std::string params = (dir_ / "params.txt").string();
  struct Case {
    std::vector<std::string> extra;
    double least, most;
  } cases[] = {{{}, 125, 2000}, {{"--cap", "150"}, 150, 2000}, {{"--min-pittff", "0"}, 0, 100}};
  for (const Case& c : cases) {
    std::vector<std::string> args = {"tune", table_.string(), "--model", model_.string(),
                                     "-o",   params,          "--quick", "--jobs",
                                     "2"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    RunResult r = Tool(args);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string text = ReadFile(params);
    size_t at = text.find("PITTFF = ");
    ASSERT_NE(at, std::string::npos) << text;
    double pittff = std::atof(text.c_str() + at + 9);
    std::string given = c.extra.empty() ? "no option" : c.extra[0];
    EXPECT_GE(pittff, c.least) << given << ":\n" << text;
    EXPECT_LE(pittff, c.most) << given << ":\n" << text;
  }
}

TEST_F(HiTools, ApplyReplacesNothingWithoutForceAndNamesTheSystemsToBuildAgain) {
  RunResult r = Tool({"hi", "apply", model_.string(), table_.string(), root_.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("wrote 30 nodes under " + root_.string() + ": P01 P02"), std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("build these systems again"), std::string::npos) << r.out;

  // Again without --force: refused, the first few named, nothing changed.
  const auto written = SnapshotTree(root_);
  r = Tool({"hi", "apply", model_.string(), table_.string(), root_.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("62 files exist: " + (root_ / "OLBEK/DEFS/SDEF/P01.txt").string() + ", " +
                       Input(1) + ", "),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find(" and 57 more (--force replaces them); nothing written"), std::string::npos)
      << r.err;
  EXPECT_EQ(SnapshotTree(root_), written);

  // Only the first system's files left: --force replaces them and names only P01.
  fs::remove(root_ / "OLBEK/DEFS/SDEF/P02.txt");
  for (int u = 25; u <= 30; ++u) {
    fs::remove(Input(u));
    fs::remove(root_ / "OLBEK/DEFS/NDEF" / ("UNIT" + std::to_string(u) + ".txt"));
  }
  r = Tool({"hi", "apply", model_.string(), table_.string(), root_.string(), "--force"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("replaced 49 files; build these systems again (BUILD 1): P01\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(SnapshotTree(root_), written) << "the same table must give the same files";
}

TEST_F(HiTools, RefusedWritesLeaveEveryOldFileAndSayWhy) {
  ASSERT_EQ(Tool({"hi", "apply", model_.string(), table_.string(), root_.string()}).status, 0);
  const std::string params = (dir_ / "params.txt").string();
  WriteFile(params, "% the old parameters\nFDNM = 3\n");
  const auto before = SnapshotTree(dir_.path());
  const std::vector<std::vector<std::string>> commands = {
      {"hi", "fit", table_.string(), "-o", model_.string(), "--sensors", "3-5"},
      {"hi", "apply", model_.string(), table_.string(), root_.string(), "--force"},
      {"tune", table_.string(), "--model", model_.string(), "-o", params, "--quick"}};
  for (const auto& args : commands) {
    RunResult r = ToolWithoutRoom(args);
    EXPECT_EQ(r.status, 1) << args[0] << " " << args[1] << ": " << r.out << r.err;
    EXPECT_NE(r.err.find(": File too large"), std::string::npos) << args[1] << ": " << r.err;
    EXPECT_EQ(SnapshotTree(dir_.path()), before) << args[0] << " " << args[1] << " changed a file";
  }
}

}  // namespace
}  // namespace olbek::tools
