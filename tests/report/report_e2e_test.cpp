// olbek report end to end: UD_OLBEK runs the demo on a scratch copy of its
// root, then `olbek report` writes the page, which a parser checks against
// the run's own output data sets and headless Chromium renders.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "e2e/e2e_util.h"

namespace olbek::e2e {
namespace {

const std::string kTestsDir = std::string(OLBEK_SOURCE_DIR) + "/tests/report";

// Runs a shell command line in `dir`, output streams captured.
RunResult RunIn(const fs::path& dir, const std::string& command) {
  return RunShell("cd " + Quote(dir.string()) + " && " + command, (dir / "cmd").string());
}

std::string Tool(const std::vector<std::string>& args) { return CommandLine(OLBEK_TOOL, args); }

std::string Python(const std::string& script, std::vector<std::string> args) {
  args.insert(args.begin(), kTestsDir + "/" + script);
  return CommandLine(OLBEK_PYTHON, args);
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

// A generated fleet: SYSTEMS systems of UNITS units of ROWS rows, built and
// run to their end by tests/report/make_fleet.py, and a place for pages.
class GeneratedFleet : public ::testing::Test {
 protected:
  void Make(int systems, int units, int rows, bool band = false) {
    if (std::string(OLBEK_PYTHON).empty()) GTEST_SKIP() << "no python3 to make the fleet with";
    std::vector<std::string> args = {
        root_.string(),          "--program", OLBEK_PROGRAM,         "--systems",
        std::to_string(systems), "--units",   std::to_string(units), "--rows",
        std::to_string(rows)};
    if (band) args.push_back("--band");
    RunResult made = RunIn(scratch_.path(), Python("make_fleet.py", args));
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    fs::create_directories(pages_);
  }
  // Unit name -> (last DT, last RUL) from the unit's output data set.
  std::map<std::string, std::pair<double, double>> LastRows() const {
    std::map<std::string, std::pair<double, double>> last;
    for (const auto& e : fs::directory_iterator(root_ / "OLBEK/DATA/DOUT")) {
      std::string name = e.path().filename().string();
      if (!name.ends_with("_OUT.csv")) continue;
      std::string unit = name.substr(name.size() - 14, 6);  // ..._U00001_OUT.csv
      std::istringstream in(ReadFile(e.path()));
      std::string line, previous;
      while (std::getline(in, line)) {
        if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) previous = line;
      }
      std::vector<std::string> f;
      std::istringstream cells(previous);
      for (std::string c; std::getline(cells, c, ',');) f.push_back(c);
      last[unit] = {std::stod(f[1]), std::stod(f[3])};
    }
    return last;
  }
  // Unit name -> failure time, as make_fleet.py wrote it.
  std::map<std::string, double> Truth() const {
    std::map<std::string, double> truth;
    std::istringstream in(ReadFile(root_ / "truth.csv"));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      size_t comma = line.find(',');
      truth[line.substr(0, comma)] = std::stod(line.substr(comma + 1));
    }
    return truth;
  }
  // Unit name -> its last_row_error in the CSV of scores.
  std::map<std::string, double> LastRowErrors(const fs::path& csv) const {
    std::map<std::string, double> errors;
    std::istringstream in(ReadFile(csv));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::vector<std::string> f;
      std::istringstream cells(line);
      for (std::string c; std::getline(cells, c, ',');) f.push_back(c);
      if (f.size() == 17 && f[0] != "fleet") errors[f[1]] = std::stod(f[16]);
    }
    return errors;
  }

  TempRoot scratch_;
  fs::path root_ = scratch_ / "root";
  fs::path pages_ = scratch_ / "pages";
};

// The fleet page's table against every unit's output, at 24, 240 and 2,400
// units (a few rows each); each system's page beside it against its units.
TEST_F(GeneratedFleet, FleetPageTableMatchesEveryUnitsLastRow) {
  struct Case {
    int systems, units, rows;
    bool band;
  };
  for (const Case& c : {Case{1, 24, 12, false}, Case{10, 24, 8, true}, Case{100, 24, 4, false}}) {
    SCOPED_TRACE(std::to_string(c.systems * c.units) + " units");
    fs::remove_all(root_);
    fs::remove_all(pages_);
    ASSERT_NO_FATAL_FAILURE(Make(c.systems, c.units, c.rows, c.band));
    if (IsSkipped()) return;
    RunResult r = RunIn(pages_, Tool({"report", root_.string(), "-o", "fleet.html"}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> page_args = {"fleet.html", root_.string(), "--fleet"};
    if (c.band) page_args.push_back("--band");
    RunResult check = RunIn(pages_, Python("check_page.py", page_args));
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    size_t pages = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(pages_)) ++pages;
    EXPECT_EQ(pages, static_cast<size_t>(c.systems) + 1) << "one page per system and the fleet's";
    std::string last = "P" +
                       std::string(c.systems < 10    ? "00"
                                   : c.systems < 100 ? "0"
                                                     : "") +
                       std::to_string(c.systems);
    // Each unit's name leads to its plots in its system's page, which leads back.
    EXPECT_NE(ReadFile(pages_ / "fleet.html").find("href=\"fleet-P001.html#node-24\""),
              std::string::npos);
    EXPECT_NE(ReadFile(pages_ / "fleet-P001.html").find("<a href=\"fleet.html\">"),
              std::string::npos);
    check = RunIn(pages_, Python("check_page.py",
                                 {"fleet-" + last + ".html", root_.string(), "--sdef", last}));
    EXPECT_EQ(check.status, 0) << check.out << check.err;
  }
}

// A system one of whose units cannot be read is left out of the fleet page,
// which shows the others; the exit status and a note say so.
TEST_F(GeneratedFleet, FleetPageLeavesOutASystemThatCannotBeRead) {
  ASSERT_NO_FATAL_FAILURE(Make(2, 2, 6));
  if (IsSkipped()) return;
  fs::path lost = root_ / "OLBEK/DATA/DOUT/ND_2_DW_P001_U00002_OUT.csv";
  ASSERT_TRUE(fs::remove(lost));
  RunResult r = RunIn(pages_, Tool({"report", root_.string(), "-o", "fleet.html"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot open " + lost.string()), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("1 of 2 systems left out of fleet.html"), std::string::npos) << r.err;
  RunResult check = RunIn(
      pages_, Python("check_page.py", {"fleet.html", root_.string(), "--fleet", "--sdef", "P002"}));
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_TRUE(fs::exists(pages_ / "fleet-P002.html"));
  EXPECT_FALSE(fs::exists(pages_ / "fleet-P001.html")) << "a page of the system that was not read";
}

// The truth forms give the same last-row errors, each the last prediction
// against the true RUL at the last row, computed here from the outputs.
TEST_F(GeneratedFleet, TruthFormsScoreEveryUnitsLastRow) {
  ASSERT_NO_FATAL_FAILURE(Make(2, 3, 40));
  if (IsSkipped()) return;
  const double cap = 5;  // below some of the true RULs at the last row, above others
  std::map<std::string, std::pair<double, double>> last = LastRows();
  std::map<std::string, double> truth = Truth();
  ASSERT_EQ(last.size(), 6u);
  std::string ordered, keyed = "unit,rul\n";
  std::map<std::string, double> expected;
  for (const auto& [unit, row] : last) {
    double rul = truth[unit] - row.first;  // units in fleet order: P001's, then P002's
    ordered += std::to_string(rul) + "\n";
    keyed += unit + "," + std::to_string(rul) + "\n";
    expected[unit] = std::min(row.second, cap) - std::min(rul, cap);
  }
  WriteFile(scratch_ / "rul.txt", ordered);
  WriteFile(scratch_ / "rul.csv", keyed);
  struct Form {
    const char* name;
    std::vector<std::string> args;
  };
  const Form forms[] = {
      {"--truth", {"--truth", (root_ / "truth.csv").string()}},
      {"--truth-rul in unit order", {"--truth-rul", (scratch_ / "rul.txt").string()}},
      {"--truth-rul by unit", {"--truth-rul", (scratch_ / "rul.csv").string()}},
  };
  for (const Form& f : forms) {
    std::vector<std::string> args = {"report", root_.string(), "--cap", "5", "-o", "fleet.html"};
    args.insert(args.end(), f.args.begin(), f.args.end());
    RunResult r = RunIn(pages_, Tool(args));
    ASSERT_EQ(r.status, 0) << f.name << ": " << r.err;
    EXPECT_EQ(r.err, "") << f.name;
    std::map<std::string, double> got = LastRowErrors(pages_ / "fleet_metrics.csv");
    ASSERT_EQ(got.size(), expected.size()) << f.name;
    for (const auto& [unit, error] : expected) {
      EXPECT_NEAR(got[unit], error, 1e-3) << f.name << ": unit " << unit;
    }
  }
  // One system: the truth's units of the other system are no mistake.
  RunResult one = RunIn(pages_, Tool({"report", root_.string(), "P002", "--truth",
                                      (root_ / "truth.csv").string(), "-o", "p2.html"}));
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.err, "") << "warnings for units of another system";
  EXPECT_EQ(LastRowErrors(pages_ / "p2_metrics.csv").size(), 3u);
  // ...but a truth of other systems' units alone is.
  WriteFile(scratch_ / "other.csv", "unit,failure_time\nU00004,30\n");
  RunResult other = RunIn(pages_, Tool({"report", root_.string(), "P001", "--truth",
                                        (scratch_ / "other.csv").string(), "-o", "p1.html"}));
  EXPECT_EQ(other.status, 0) << other.err;
  EXPECT_NE(other.err.find("names no unit of P001"), std::string::npos) << other.err;
  // The whole fleet: a unit that is nowhere is named; a list of the wrong length is refused.
  WriteFile(scratch_ / "extra.csv", ReadFile(root_ / "truth.csv") + "U99999,12\n");
  RunResult extra = RunIn(pages_, Tool({"report", root_.string(), "--truth",
                                        (scratch_ / "extra.csv").string(), "-o", "fleet.html"}));
  EXPECT_EQ(extra.status, 0) << extra.err;
  EXPECT_NE(extra.err.find("U99999 names no unit"), std::string::npos) << extra.err;
  WriteFile(scratch_ / "short.txt", "10\n20\n");
  RunResult short_list = RunIn(pages_, Tool({"report", root_.string(), "--truth-rul",
                                             (scratch_ / "short.txt").string(), "-o", "x.html"}));
  EXPECT_EQ(short_list.status, 1);
  EXPECT_NE(short_list.err.find("2 lines for 6 units"), std::string::npos) << short_list.err;
}

// Headless Chromium with the table's probe appended to the fleet page:
// sorting, the search box, the flag filter, and a unit opened by a click,
// whose RUL plot must then have been drawn (inked pixels and a screenshot).
TEST_F(DemoReport, ChromiumSortsFiltersAndOpensAUnit) {
  RunResult which = RunShell("command -v chromium", (scratch_ / "which").string());
  if (which.status != 0) GTEST_SKIP() << "no chromium on PATH: the page is not rendered";
  if (std::string(OLBEK_PYTHON).empty()) GTEST_SKIP() << "no python3 to check the screenshot";
  ASSERT_NO_FATAL_FAILURE(RunDemo());
  RunResult r =
      RunIn(pages_, Tool({"report", root_.string(), "--alert", "60", "-o", "fleet.html"}));
  ASSERT_EQ(r.status, 0) << r.err;
  WriteFile(pages_ / "probe.html", ReadFile(pages_ / "fleet.html") + "<script>\n" +
                                       ReadFile(kTestsDir + "/probe_table.js") + "</script>\n");
  std::string chromium = which.out.substr(0, which.out.find('\n'));
  // Chromium's sandbox cannot start as root.
  std::string browser = Quote(chromium) + (geteuid() == 0 ? " --no-sandbox" : "") +
                        " --headless --disable-gpu --hide-scrollbars --virtual-time-budget=5000"
                        " --user-data-dir=" +
                        Quote((scratch_ / "profile").string());
  std::string url = Quote("file://" + (pages_ / "probe.html").string());
  RunResult dom = RunIn(pages_, browser + " --dump-dom " + url);
  ASSERT_EQ(dom.status, 0) << dom.err;
  size_t at = dom.out.find("<pre id=\"probe\">");
  ASSERT_NE(at, std::string::npos) << "the probe wrote no results";
  std::string results = dom.out.substr(at, dom.out.find("</pre>", at) - at);
  for (const char* step :
       {"sort by RUL ascending", "sort by RUL descending", "sort by unit name",
        "search by unit name", "search cleared", "flag filter", "unit opened", "unit plot drawn"}) {
    size_t s = results.find(std::string("&quot;") + step + "&quot;");
    if (s == std::string::npos) s = results.find(std::string("\"") + step + "\"");
    ASSERT_NE(s, std::string::npos) << step << " did not run: " << results;
    size_t end = results.find('}', s);
    EXPECT_NE(results.substr(s, end - s).find("true"), std::string::npos)
        << step << ": " << results.substr(s, end - s);
  }
  std::string png = (scratch_ / "open.png").string();
  RunResult shot =
      RunIn(pages_, browser + " --screenshot=" + Quote(png) + " --window-size=1300,1000 " + url);
  ASSERT_EQ(shot.status, 0) << shot.err;
  RunResult check = RunIn(pages_, Python("check_png.py", {png}));
  EXPECT_EQ(check.status, 0) << check.out << check.err;
}

}  // namespace
}  // namespace olbek::e2e
