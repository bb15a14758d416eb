// olbek report end to end: UD_OLBEK runs the demo on a scratch copy of its
// root, then `olbek report` writes the page, which a parser checks against
// the run's own output data sets and headless Chromium renders.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "e2e/e2e_util.h"

namespace olbek::e2e {
namespace {

const std::string kTestsDir = std::string(OLBEK_SOURCE_DIR) + "/tests/report";

// Runs a shell command line in `dir`, output streams captured.
RunResult RunIn(const fs::path& dir, const std::string& command) {
  return RunShell("cd " + Quote(dir.string()) + " && " + command, (dir / "cmd").string());
}

std::string Tool(const std::vector<std::string>& args) {
  std::string cmd = Quote(OLBEK_TOOL);
  for (const std::string& a : args) {
    cmd += ' ';
    cmd += Quote(a);
  }
  return cmd;
}

std::string Python(const std::string& script, const std::vector<std::string>& args) {
  std::string cmd = Quote(OLBEK_PYTHON) + " " + Quote(kTestsDir + "/" + script);
  for (const std::string& a : args) {
    cmd += ' ';
    cmd += Quote(a);
  }
  return cmd;
}

// A scratch directory holding the demo's root, run in build mode to its end
// (or, with a pair limit, paused and continued in run mode), and a place for pages.
class DemoReport : public ::testing::Test {
 protected:
  void RunDemo(const std::string& limit = "0") {
    CopyTree(fs::path(OLBEK_SOURCE_DIR) / "examples/demo/root", root_);
    RunResult built = RunProgram({"DEMO", "0", limit, "1", root_.string()}, root_.string());
    ASSERT_EQ(built.status, 0) << built.out << built.err;
    if (limit != "0") {
      RunResult cont = RunProgram({"DEMO", "0", limit, "0", root_.string()}, root_.string());
      // 4: the nodes that had ended before report that they had no input left.
      ASSERT_EQ(cont.status, 4) << cont.out << cont.err;
    }
    fs::create_directories(pages_);
  }
  fs::path Output(const std::string& name) const { return root_ / "OLBEK/DATA/DOUT" / name; }

  TempRoot scratch_;
  fs::path root_ = scratch_ / "root";
  fs::path pages_ = scratch_ / "pages";
};

TEST_F(DemoReport, PageHasOnePlotGroupPerNodeAndTheFleetSortedByRul) {
  if (std::string(OLBEK_PYTHON).empty()) GTEST_SKIP() << "no python3 to check the page with";
  ASSERT_NO_FATAL_FAILURE(RunDemo());
  auto before = SnapshotTree(root_);
  std::string page = (pages_ / "demo.html").string();
  RunResult r = RunIn(pages_, Tool({"report", root_.string(), "DEMO", "--truth",
                                    kTestsDir + "/demo_truth.csv", "-o", page}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(SnapshotTree(root_) == before) << "the report changed the run's files";
  RunResult check =
      RunIn(pages_, Python("check_page.py", {page, root_.string(), "--truth-nodes", "2,3,5"}));
  EXPECT_EQ(check.status, 0) << check.out << check.err;

  // The scores beside the page: one line per node with a failure time, then the fleet.
  std::ifstream csv(pages_ / "demo_metrics.csv");
  std::vector<std::string> lines;
  for (std::string line; std::getline(csv, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].substr(0, 27), "node,ndef,failure_time,scor");
  EXPECT_EQ(lines[1].substr(0, 11), "2,SLOW,244,");
  EXPECT_EQ(lines[2].substr(0, 10), "3,FAST,76,");
  EXPECT_EQ(lines[3].substr(0, 11), "5,LONG,264,");
  EXPECT_EQ(lines[4].substr(0, 7), "fleet,,");
}

TEST_F(DemoReport, RowsOfAPausedAndContinuedNodeWithoutHeaderAreAllRead) {
  if (std::string(OLBEK_PYTHON).empty()) GTEST_SKIP() << "no python3 to check the page with";
  // LONG pauses after 150 pairs; its later rows come from a run-mode run.
  ASSERT_NO_FATAL_FAILURE(RunDemo("150"));
  // The root spelt relative to here, not as UD_OLBEK was given it.
  RunResult r = RunIn(pages_, Tool({"report", "../root", "DEMO"}));
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(fs::exists(pages_ / "DEMO.html")) << "no page under the default name";
  RunResult check = RunIn(pages_, Python("check_page.py", {"DEMO.html", root_.string()}));
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_FALSE(fs::exists(pages_ / "DEMO_metrics.csv")) << "scores written without failure times";
}

TEST_F(DemoReport, MalformedRowIsNamedAndSkipped) {
  ASSERT_NO_FATAL_FAILURE(RunDemo());
  fs::path fast = Output("ND_3_DW_DEMO_FAST_OUT.csv");
  std::string text = ReadFile(fast);
  size_t third = text.find('\n', text.find('\n', text.find('\n') + 1) + 1);
  text.insert(third + 1, "900,  3.000000,oops\n");  // becomes line 4 of 112
  WriteFile(fast, text);
  RunResult r = RunIn(pages_, Tool({"report", root_.string(), "DEMO"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find(fast.string() + ":4: malformed row"), std::string::npos) << r.err;
  std::string page = ReadFile(pages_ / "DEMO.html");
  EXPECT_NE(page.find("<td class=\"num\">110</td><td class=\"state\">"), std::string::npos)
      << "FAST should keep its 110 good rows";
}

TEST_F(DemoReport, ClearErrorsAndNoPage) {
  ASSERT_NO_FATAL_FAILURE(RunDemo());
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string message;
  };
  fs::path slow = Output("ND_2_DW_DEMO_SLOW_OUT.csv");
  const Case cases[] = {
      {"missing root", {"report", (scratch_ / "nowhere").string(), "DEMO"}, "no root directory"},
      {"unknown SDEF", {"report", root_.string(), "PLANT9"}, "unknown SDEF PLANT9"},
      {"bad truth",
       {"report", root_.string(), "DEMO", "--truth", slow.string()},
       slow.string() + ":2: expected node,failure_time"},
  };
  for (const Case& c : cases) {
    RunResult r = RunIn(pages_, Tool(c.args));
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
    EXPECT_TRUE(fs::is_empty(pages_)) << c.name << ": a page was written";
  }
  // A node whose output data set holds only its header line.
  WriteFile(slow, ReadFile(slow).substr(0, ReadFile(slow).find('\n') + 1));
  RunResult r = RunIn(pages_, Tool({"report", root_.string(), "DEMO"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("node 2 has no rows in " + slow.string()), std::string::npos) << r.err;
  EXPECT_TRUE(fs::is_empty(pages_)) << "a page was written";
  // A node whose checkpoint names no readable DW checkpoint: the program's message surfaces.
  fs::remove(root_ / "OLBEK/DATA/CPT/ND_4_DW_DEMO.cpt");
  r = RunIn(pages_, Tool({"report", root_.string(), "DEMO"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("ND_4_DW_DEMO.cpt"), std::string::npos) << r.err;
}

// Headless Chromium renders the page: the plots must have been drawn (uPlot
// made its elements) and the screenshot must not be blank.
TEST_F(DemoReport, ChromiumDrawsEveryPlot) {
  const char* chromium = "/usr/bin/chromium";
  if (!fs::exists(chromium)) GTEST_SKIP() << "no " << chromium << ": the page is not rendered";
  if (std::string(OLBEK_PYTHON).empty()) GTEST_SKIP() << "no python3 to check the screenshot";
  ASSERT_NO_FATAL_FAILURE(RunDemo());
  std::string page = (pages_ / "demo.html").string();
  RunResult r = RunIn(pages_, Tool({"report", root_.string(), "DEMO", "--truth",
                                    kTestsDir + "/demo_truth.csv", "-o", page}));
  ASSERT_EQ(r.status, 0) << r.err;
  std::string browser = std::string(chromium) +
                        " --headless --no-sandbox --disable-gpu --hide-scrollbars"
                        " --user-data-dir=" +
                        Quote((scratch_ / "profile").string());
  RunResult dom = RunIn(pages_, browser + " --dump-dom " + Quote("file://" + page));
  ASSERT_EQ(dom.status, 0) << dom.err;
  size_t plots = 0;
  for (size_t at = dom.out.find("class=\"uplot"); at != std::string::npos;
       at = dom.out.find("class=\"uplot", at + 1)) {
    ++plots;
  }
  EXPECT_EQ(plots, 15u) << "three uPlot charts for each of the five nodes";
  std::string png = (scratch_ / "shot.png").string();
  RunResult shot = RunIn(pages_, browser + " --screenshot=" + Quote(png) +
                                     " --window-size=1400,2400 " + Quote("file://" + page));
  ASSERT_EQ(shot.status, 0) << shot.err;
  RunResult check = RunIn(pages_, Python("check_png.py", {png}));
  EXPECT_EQ(check.status, 0) << check.out << check.err;
}

}  // namespace
}  // namespace olbek::e2e
