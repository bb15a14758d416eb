// olbek score, olbek metrics and olbek export end to end on a small fleet
// of 26 units in two systems, run by UD_OLBEK itself: the score against a
// computation of its own in Python, the metrics through promtool and
// against the outputs' last rows, the export read back with Python's csv
// module, and the alert rules through promtool's own rule tests.
#include <gtest/gtest.h>

#include <ctime>

#include "fleet/fleet_util.h"

namespace olbek::fleet::testing {
namespace {

using e2e::RunProgram;
using olbek::testing::ReadFile;
using olbek::testing::TempRoot;
using olbek::testing::WriteFile;

// Taken from the source tree, so the scripts and rule tests are found whatever directory the test
// binary runs in.
const std::string kTestsDir = std::string(OLBEK_SOURCE_DIR) + "/tests/publish";
// System() and the loops that start at unit 25 rely on the same split, so a new count means
// changing them as well.
constexpr int kUnits = 26;  // 24 in P001, 2 in P002

// The shell's exit status is 0 only when the command is found; callers skip their test otherwise
// instead of failing it.
bool HavePromtool() { return std::system("command -v promtool >/dev/null 2>&1") == 0; }

RunResult Shell(const std::string& command, const fs::path& scratch) {
  return e2e::RunShell(command, scratch.string());
}

// Builds the command line without running it; the result goes to Shell. The arguments come by
// value because the script's full path is put in front of them.
std::string Python(const std::string& script, std::vector<std::string> args) {
  args.insert(args.begin(), kTestsDir + "/" + script);
  return olbek::e2e::CommandLine(OLBEK_PYTHON, args);
}

// The comma-separated fields of an output data set's last row.
std::vector<std::string> LastRowFields(const std::string& csv) {
  // The final line end goes first, or rfind would stop at it and the last row would come out
  // empty. From "h\n0,  4.00\n" this leaves "0,  4.00", which gives the fields "0" and "4.00".
  std::string text = csv.substr(0, csv.size() - 1);
  std::string last = text.substr(text.rfind('\n') + 1);
  std::vector<std::string> fields;
  std::stringstream in(last);
  for (std::string f; std::getline(in, f, ',');) {
    // Fields are padded with blanks on the left, and these are cut off. A field must hold at least
    // one other character, since substr throws when find_first_not_of finds none.
    fields.push_back(f.substr(f.find_first_not_of(' ')));
  }
  return fields;
}

// Gives each test a fleet of its own: SetUp writes the raw table, splits it into a root and runs
// both systems once. Tests may therefore damage outputs or run a system again without touching one
// another. A fatal failure in SetUp keeps the test body from running.
class Publish : public ::testing::Test {
 protected:
  void SetUp() override {
    // Row counts vary by unit: unit 1 gets 60 + 5 = 65 rows, unit 8 gets 60 + 0 = 60. The metrics
    // test repeats this formula, so the two must change together.
    fs::path table = WriteFleet(dir_ / "user", kUnits, [](int u) { return 60 + (u * 5) % 40; });
    // The split has to come before the runs, which work on the root it fills.
    RunResult r = RunTool(
        {"fleet", "split", root(), table.string(), "--ndef", (dir_ / "user/ndef.txt").string()},
        dir_ / "split");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* sdef : {"P001", "P002"}) {
      RunResult run = RunProgram({sdef, "1", "10001", "1", root()}, (dir_ / "run").string());
      ASSERT_EQ(run.status, 0) << sdef << "\n" << run.out;
    }
  }
  std::string root() const { return (dir_ / "root").string(); }
  std::string System(int u) const { return u <= 24 ? "P001" : "P002"; }
  // For unit 25 the file name is ND_25_DW_P002_UNIT25_OUT.csv.
  fs::path Output(int u) const {
    return dir_ / "root/OLBEK/DATA/DOUT" /
           ("ND_" + std::to_string(u) + "_DW_" + System(u) + "_UNIT" + std::to_string(u) +
            "_OUT.csv");
  }
  // The true RUL at unit u's last row.
  static int TrueRul(int u) { return 100 + (u * 37) % 250; }
  // A band of half-width 2 + u around each row's RUL beside the output of unit u.
  void WriteBand(int u) {
    std::istringstream in(ReadFile(Output(u)));
    std::string band = "DT,RUL,RUL_P10,RUL_P50,RUL_P90\n", line;
    std::getline(in, line);  // the header line
    char buf[160];
    while (std::getline(in, line)) {
      double dt = 0, rul = 0;
      // Picks the time (field 1) and the RUL (field 3) of a row. The starred conversions are read
      // but not counted, hence the expected 2. A failed assertion here leaves only this helper,
      // not the calling test.
      ASSERT_EQ(std::sscanf(line.c_str(), "%*d,%lf,%*f,%lf", &dt, &rul), 2) << line;
      // Seventeen significant digits bring a double back exactly, so the band's DT and RUL equal
      // the values parsed from the row. For unit 4 an RUL of 100 gives 94, 100 and 106.
      std::snprintf(buf, sizeof buf, "%.17g,%.17g,%.17g,%.17g,%.17g\n", dt, rul, rul - 2 - u, rul,
                    rul + 2 + u);
      band += buf;
    }
    WriteFile(Output(u).string() + ".band.csv", band);
  }
  RunResult Tool(const std::vector<std::string>& args) { return RunTool(args, dir_ / "tool"); }

  TempRoot dir_;
};

TEST_F(Publish, ScoreMatchesAnIndependentComputation) {
  // True RULs at the last row, some above the cap; bands for every third unit.
  std::string truth;
  // Line u holds the truth for unit u, so the order of the loop matters. Unit 1 gets 137, below
  // the cap of 250; unit 5 gets 100 + 185 = 285, above it.
  for (int u = 1; u <= kUnits; ++u) truth += std::to_string(TrueRul(u)) + "\n";
  WriteFile(dir_ / "truth_rul.txt", truth);
  // Units 1, 4, and so on to 25 get a band, so both systems hold units with a band and units
  // without one.
  for (int u = 1; u <= kUnits; u += 3) WriteBand(u);

  RunResult csv = Tool(
      {"score", root(), "--truth-rul", (dir_ / "truth_rul.txt").string(), "--cap", "250", "--csv"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  WriteFile(dir_ / "score.csv", csv.out);
  RunResult check = Shell(Python("check_score.py", {root(), (dir_ / "truth_rul.txt").string(),
                                                    "250", (dir_ / "score.csv").string()}),
                          dir_ / "check");
  EXPECT_EQ(check.status, 0) << check.out << check.err << "\n" << csv.out;

  // The same truth as failure times, unit by name, for one system: the same lines.
  std::string times = "unit,failure_time\n";
  for (int u = 25; u <= kUnits; ++u) {
    // The failure time is the last row's time plus the true RUL, so taking that time off again
    // gives the RUL of the other truth file: 275 for unit 25 and 312 for unit 26.
    double last_dt = std::stod(LastRowFields(ReadFile(Output(u)))[1]);
    times += "UNIT" + std::to_string(u) + "," + std::to_string(last_dt + TrueRul(u)) + "\n";
  }
  WriteFile(dir_ / "truth.csv", times);
  RunResult one = Tool(
      {"score", root(), "P002", "--truth", (dir_ / "truth.csv").string(), "--cap", "250", "--csv"});
  ASSERT_EQ(one.status, 0) << one.err;
  for (int u = 25; u <= kUnits; ++u) {
    std::string start = "P002," + std::to_string(u) + ",UNIT" + std::to_string(u) + ",";
    // Checked first because two empty results would pass the comparison below.
    ASSERT_NE(LineStarting(csv.out, start), "") << csv.out;
    EXPECT_EQ(LineStarting(csv.out, start), LineStarting(one.out, start)) << "unit " << u;
  }

  // The table carries the fleet line with the same last-row RMSE.
  RunResult table =
      Tool({"score", root(), "--truth-rul", (dir_ / "truth_rul.txt").string(), "--cap", "250"});
  ASSERT_EQ(table.status, 0) << table.err;
  std::vector<std::string> csv_fleet = Fields(LineStarting(csv.out, "fleet,"), ',');
  std::vector<std::string> table_fleet = Fields(LineStarting(table.out, "fleet "), ' ');
  ASSERT_GE(csv_fleet.size(), 8u) << csv.out;
  ASSERT_GE(table_fleet.size(), 7u) << table.out;
  // fleet, 26, three blanks (in the table: -), the mean error, the last-row RMSE.
  char rmse[32];
  // The CSV value is rounded to the table's two decimals and compared as text. It sits at index 7
  // there but at index 6 in the table, as the two layouts differ by one column before it.
  std::snprintf(rmse, sizeof rmse, "%.2f", std::stod(csv_fleet[7]));
  EXPECT_EQ(table_fleet[6], rmse) << table.out;
}

TEST_F(Publish, ScoreRefusesTruthThatDoesNotFit) {
  WriteFile(dir_ / "short.txt", "10\n20\n");
  WriteFile(dir_ / "mixed.txt", "UNIT1,10\n20\n");
  // The fleet's units end at UNIT26, so this name matches none of them.
  WriteFile(dir_ / "other.csv", "unit,failure_time\nUNIT99,100\n");
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--truth-rul", (dir_ / "short.txt").string()}, "short.txt: 2 lines for 26 units"},
      {{"--truth-rul", (dir_ / "mixed.txt").string()},
       "mixed.txt:2: expected one RUL per line or unit,rul"},
      {{"--truth", (dir_ / "other.csv").string()}, "no unit has a true RUL or failure time"},
  };
  for (const auto& [extra, message] : cases) {
    std::vector<std::string> args = {"score", root()};
    args.insert(args.end(), extra.begin(), extra.end());
    RunResult r = Tool(args);
    EXPECT_EQ(r.status, 1) << message;
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
  }
  // A missing option is a usage error with status 2, unlike the status 1 for truth files that were
  // read and refused.
  RunResult none = Tool({"score", root()});
  EXPECT_EQ(none.status, 2) << none.err;
  EXPECT_NE(none.err.find("--truth FILE or --truth-rul FILE is required"), std::string::npos);
}

TEST_F(Publish, ExportReadsBackWithPythonsCsvModule) {
  RunResult r = Tool({"export", root(), "-o", (dir_ / "fleet.csv").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  RunResult check =
      Shell(Python("check_export.py", {root(), (dir_ / "fleet.csv").string()}), dir_ / "check");
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_NE(check.out.find("26 units"), std::string::npos) << check.out;

  // Standard output gives the same bytes; an SDEF narrows it to one system.
  RunResult out = Tool({"export", root()});
  EXPECT_EQ(out.out, ReadFile(dir_ / "fleet.csv"));
  RunResult one = Tool({"export", root(), "P002", "-o", (dir_ / "p002.csv").string()});
  ASSERT_EQ(one.status, 0) << one.err;
  check = Shell(Python("check_export.py", {root(), (dir_ / "p002.csv").string(), "P002"}),
                dir_ / "check");
  EXPECT_EQ(check.status, 0) << check.out << check.err;

  // A unit that cannot be read stops the export and leaves the old file alone.
  const std::string before = ReadFile(dir_ / "p002.csv");
  // A directory in the output's place cannot be read as a file even by root, which permission bits
  // would not stop. The file must go first, since create_directories does not replace one.
  fs::remove(Output(25));
  fs::create_directories(Output(25));
  RunResult failed = Tool({"export", root(), "-o", (dir_ / "p002.csv").string()});
  EXPECT_EQ(failed.status, 1) << failed.err;
  EXPECT_NE(failed.err.find("node 25 of P002"), std::string::npos) << failed.err;
  EXPECT_NE(failed.err.find("left as it was"), std::string::npos) << failed.err;
  EXPECT_EQ(ReadFile(dir_ / "p002.csv"), before);
  // The export's target lies directly in this directory, so a temporary left beside it would show
  // up without descending further.
  for (const auto& e : fs::directory_iterator(dir_.path())) {
    EXPECT_FALSE(e.path().string().ends_with(".tmp")) << e.path();
  }
}

TEST_F(Publish, MetricsPassPromtoolAndShowEachUnitsLastRow) {
  if (!HavePromtool()) GTEST_SKIP() << "promtool is not installed (package prometheus)";
  // A directory at unit 26's output: rebuilt, P002 puts it in ERROR and ends with 8.
  fs::remove(Output(26));
  fs::create_directories(Output(26));
  // Only P002 runs again; P001 keeps the status 0 of its run in SetUp, which the checks further
  // down count on.
  RunResult run = RunProgram({"P002", "1", "10001", "1", root()}, (dir_ / "run").string());
  ASSERT_EQ(run.status, 8) << run.out;
  const std::time_t after_run = std::time(nullptr);

  const fs::path prom = dir_ / "olbek.prom";
  RunResult r = Tool({"metrics", root(), "-o", prom.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string text = ReadFile(prom);
  RunResult check = Shell("promtool check metrics < " + Quote(prom.string()), dir_ / "check");
  EXPECT_EQ(check.status, 0) << check.out << check.err << "\n" << text;

  // Covers both systems; unit 26 is left out because its output is now a directory with no last
  // row to read.
  for (int u : {1, 17, 25}) {
    std::vector<std::string> f = LastRowFields(ReadFile(Output(u)));
    // Ends with the blank before the value, so whatever follows a match is the number itself.
    std::string labels = "{system=\"" + System(u) + "\",node=\"" + std::to_string(u) +
                         "\",unit=\"UNIT" + std::to_string(u) + "\"} ";
    for (const auto& [name, field] : std::vector<std::pair<std::string, int>>{
             {"olbek_rul", 3}, {"olbek_soh", 5}, {"olbek_last_time", 1}, {"olbek_flag", 0}}) {
      // The leading line end ties the match to the start of a line, so a longer metric name ending
      // in the same text cannot match.
      std::string sample = "\n" + name + labels;
      size_t at = text.find(sample);
      ASSERT_NE(at, std::string::npos) << "unit " << u << ": no" << sample;
      // The sample's value reads back as the row's number.
      EXPECT_EQ(std::stod(text.substr(at + sample.size())), std::stod(f[field]))
          << "unit " << u << ", " << name << ": row field " << f[field];
    }
    // The same formula as in SetUp: unit 17 has 60 + 85 % 40 = 65 rows, the header line not
    // counted. The line end in the search text keeps 65 from matching 650.
    int rows = 60 + (u * 5) % 40;
    EXPECT_NE(text.find("\nolbek_rows" + labels + std::to_string(rows) + "\n"), std::string::npos)
        << "unit " << u;
  }
  EXPECT_NE(text.find("\nolbek_state{system=\"P001\",node=\"1\",unit=\"UNIT1\"} 2\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\nolbek_state{system=\"P002\",node=\"26\",unit=\"UNIT26\"} 4\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\nolbek_last_run_exit_status{system=\"P002\",source=\"runlog\"} 8\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\nolbek_last_run_exit_status{system=\"P001\",source=\"runlog\"} 0\n"),
            std::string::npos)
      << text;
  std::string when = LineStarting(text, "olbek_last_run_timestamp_seconds{system=\"P002\"} ");
  ASSERT_NE(when, "") << text;
  // The clock was read just after the run ended, so two seconds of slack cover the delay and the
  // rounding to whole seconds.
  EXPECT_LE(std::abs(std::stoll(Fields(when, ' ')[1]) - static_cast<long long>(after_run)), 2)
      << text;
}

TEST_F(Publish, FleetRunWritesMetricsFromItsJoblog) {
  if (!HavePromtool()) GTEST_SKIP() << "promtool is not installed (package prometheus)";
  if (std::system("command -v parallel >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "GNU parallel is not installed (scripts/setup.sh installs it)";
  }
  const fs::path prom = dir_ / "fleet.prom";
  // Clock readings on both sides of the fleet run bound the timestamps; the checks below allow one
  // more second each way for rounding.
  const std::time_t before = std::time(nullptr);
  RunResult r = RunTool({"fleet", "run", root(), "--metrics", prom.string()}, dir_ / "fleet");
  const std::time_t after = std::time(nullptr);
  // Nothing new: every system ends with the warning 4.
  ASSERT_EQ(r.status, 4) << r.out << r.err;
  std::string text = ReadFile(prom);
  RunResult check = Shell("promtool check metrics < " + Quote(prom.string()), dir_ / "check");
  EXPECT_EQ(check.status, 0) << check.out << check.err << "\n" << text;
  for (const char* sdef : {"P001", "P002"}) {
    std::string s = sdef;
    // The source label is joblog here, where a plain metrics call gives runlog, so this also shows
    // where the status was taken from.
    EXPECT_NE(text.find("\nolbek_last_run_exit_status{system=\"" + s + "\",source=\"joblog\"} 4\n"),
              std::string::npos)
        << text;
    std::string when =
        LineStarting(text, "olbek_last_run_timestamp_seconds{system=\"" + s + "\"} ");
    ASSERT_NE(when, "") << text;
    long long t = std::stoll(Fields(when, ' ')[1]);
    EXPECT_GE(t, static_cast<long long>(before) - 1) << text;
    EXPECT_LE(t, static_cast<long long>(after) + 1) << text;
  }
}

// Needs no fleet and so does not use the fixture: promtool first checks the shipped rule file by
// itself, then runs the rule tests kept beside this test.
TEST(AlertRules, PassPromtoolsCheckAndRuleTests) {
  if (!HavePromtool()) GTEST_SKIP() << "promtool is not installed (package prometheus)";
  TempRoot dir;
  RunResult check = Shell("promtool check rules " + Quote(std::string(OLBEK_SOURCE_DIR) +
                                                          "/docs/prometheus/olbek-alerts.yml"),
                          dir / "check");
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  RunResult test =
      Shell("promtool test rules " + Quote(kTestsDir + "/olbek-alerts.test.yml"), dir / "test");
  EXPECT_EQ(test.status, 0) << test.out << test.err;
}

}  // namespace
}  // namespace olbek::fleet::testing
