// The published views' pieces that a whole fleet shows badly: label values
// that need escaping, a joblog's command quoted by GNU parallel, the run log's
// last run, and an output row made tidy.
#include <gtest/gtest.h>

#include "publish/publish.h"
#include "test_util.h"

namespace olbek::publish {
namespace {

using olbek::testing::TempRoot;
using olbek::testing::WriteFile;

// Feeds small hand-built inputs to the publishing functions and compares the results with literal
// text or numbers. Metrics are formatted from fleet, unit and run structures in memory, while the
// joblog and run log readers parse files written to a temporary root that each test makes for
// itself. Both readers yield the same LastRun record, whose source names the log it came from, and
// the formatter takes those records keyed by system name. The last test appends one output row to
// a string as comma-separated text.
TEST(Metrics, LabelValuesEscapedAndRowlessUnitsShowOnlyRowsAndState) {
  snapshot::Fleet fleet;
  fleet.systems.resize(2);
  fleet.systems[0].name = "P\"1";
  fleet.systems[1].name = "P2";
  fleet.units.resize(2);
  fleet.units[0].node = "1";
  fleet.units[0].name = "A\\B\nC";
  fleet.units[0].state = snapshot::State::kActive;
  fleet.units[1].system = 1;
  fleet.units[1].node = "7";
  fleet.units[1].name = "U7";
  fleet.units[1].state = snapshot::State::kError;
  // Runs parallel to fleet.units by index. The second entry keeps its defaults, so U7 stands for a
  // unit that has no row yet.
  std::vector<UnitLast> lasts(2);
  lasts[0].rows = 3;
  lasts[0].has_last = true;
  lasts[0].last.rul = 12.5;
  lasts[0].last.soh = 80;
  lasts[0].last.dt = 3;
  lasts[0].last.flag = 999;
  // Keyed by system name, with an entry for P2 only; the fields are known, ended, status and
  // source.
  std::map<std::string, LastRun> runs = {{"P2", {true, 1797787547, 8, "runlog"}}};
  std::string text = FormatMetrics(fleet, lasts, runs);
  // In the output the quote, the backslash and the newline each become two characters, so a label
  // value can't end early or split its sample over two lines.
  const std::string first = "{system=\"P\\\"1\",node=\"1\",unit=\"A\\\\B\\nC\"}";
  const std::string second = "{system=\"P2\",node=\"7\",unit=\"U7\"}";
  for (const std::string& sample :
       {"olbek_rul" + first + " 12.5\n", "olbek_soh" + first + " 80\n",
        "olbek_last_time" + first + " 3\n", "olbek_flag" + first + " 999\n",
        "olbek_rows" + first + " 3\n", "olbek_state" + first + " 1\n",
        "olbek_rows" + second + " 0\n", "olbek_state" + second + " 4\n",
        std::string("olbek_last_run_timestamp_seconds{system=\"P2\"} 1797787547\n"),
        std::string("olbek_last_run_exit_status{system=\"P2\",source=\"runlog\"} 8\n")}) {
    // Each sample ends in its newline, so the whole value must match: a row count of 30 would not
    // pass for 3.
    EXPECT_NE(text.find(sample), std::string::npos) << "missing " << sample << "in\n" << text;
  }
  // Without has_last a zero RUL would read as a real prediction, so the sample must be absent
  // altogether.
  EXPECT_EQ(text.find("olbek_rul" + second), std::string::npos) << text;
  EXPECT_NE(text.find("# TYPE olbek_state gauge\n"), std::string::npos) << text;
}

TEST(Joblog, SdefIsTheWordAfterTheProgramHoweverQuoted) {
  const std::pair<std::string, std::string> cases[] = {
      {"/usr/bin/UD_OLBEK P001 2 10001 0 /srv/fleet", "P001"},
      {"'/opt/my tools/UD_OLBEK' P002 2 10001 1 '/srv/a fleet'", "P002"},
      {"/opt/my\\ tools/UD_OLBEK P003 2 0 0 /srv", "P003"},
      {"\"/opt/x y/UD_OLBEK\" P004 2", "P004"},
      {"UD_OLBEK", ""},
  };
  for (const auto& [command, sdef] : cases) EXPECT_EQ(JobSdef(command), sdef) << command;
}

TEST(Joblog, EachSystemsEndAndStatusAJobEndedBySignalCounting12) {
  TempRoot dir;
  WriteFile(dir.path() / "joblog.txt",
            "Seq\tHost\tStarttime\tJobRuntime\tSend\tReceive\tExitval\tSignal\tCommand\n"
            "1\t:\t1797787547.398\t     2.750\t0\t14\t4\t0\t/usr/bin/UD_OLBEK P001 2 10001 0 /r\n"
            "2\t:\t1797787550.000\t    10.100\t0\t0\t-1\t9\t/usr/bin/UD_OLBEK P002 2 10001 0 /r\n");
  std::map<std::string, LastRun> jobs = ReadFleetJoblog((dir.path() / "joblog.txt").string());
  ASSERT_EQ(jobs.size(), 2u);
  // Start plus runtime, with the fraction dropped: 1797787547.398 + 2.750 = 1797787550.148.
  EXPECT_EQ(jobs["P001"].ended, 1797787550);
  EXPECT_EQ(jobs["P001"].status, 4);
  EXPECT_EQ(jobs["P002"].ended, 1797787560);
  // The signal column decides here: Exitval is -1 and Signal is 9, yet the status is 12.
  EXPECT_EQ(jobs["P002"].status, 12);
  EXPECT_EQ(jobs["P002"].source, "joblog");
  EXPECT_TRUE(ReadFleetJoblog((dir.path() / "none.txt").string()).empty());
}

TEST(RunLog, LastRunIsTheOneItsLastEndMessageCloses) {
  TempRoot dir;
  // Run 1 ends with an error; run 2 with a warning; run 3 is still at work.
  WriteFile(dir.path() / "log.txt",
            "2026-3-7 9:5:1:  I00ST6: Started node: ND_1_DW_P1.cpt\n"
            "2026-3-7 9:5:1:  E08DTA: Error processing: /x\n"
            "2026-3-7 9:5:2:  I00MN9: UD_OLBEK program is ended\n"
            "2026-3-8 1:30:0:  W04MN6: No input data processed\n"
            "2026-3-8 1:30:4:  I00MN9: UD_OLBEK program is ended\n"
            "2026-3-9 1:30:0:  S12LCK: System is in use by another run: /y\n");
  LastRun run = ReadRunLog((dir.path() / "log.txt").string());
  ASSERT_TRUE(run.known);
  // The 4 matches W04MN6 in run 2. E08DTA lies before the previous end message and S12LCK after
  // the last one, so neither may count.
  EXPECT_EQ(run.status, 4);
  EXPECT_EQ(run.source, "runlog");
  std::tm t{};
  // tm counts years from 1900 and months from 0, so 126 and 2 mean March 2026.
  t.tm_year = 126, t.tm_mon = 2, t.tm_mday = 8, t.tm_hour = 1, t.tm_min = 30, t.tm_sec = 4;
  // A negative value makes mktime work out daylight saving itself, so the check holds in any local
  // time zone.
  t.tm_isdst = -1;
  EXPECT_EQ(run.ended, std::mktime(&t));
  EXPECT_FALSE(ReadRunLog((dir.path() / "none.txt").string()).known);
}

TEST(Export, RowFieldsLoseOnlyTheirPadding) {
  const std::string row =
      "999,  1.000000,100.386500,200.000000,200.000000, 99.000000,  0.000000,  0.000000,"
      "100.386500,100.386500,  -0.020000,    0.000000,    0.000000,    0.000000,  0, 12,  0,  "
      "0,555";
  std::string out;
  ASSERT_TRUE(AppendExportRow("P1,1,U1,", row, &out));
  EXPECT_EQ(out,
            "P1,1,U1,999,1.000000,100.386500,200.000000,200.000000,99.000000,0.000000,0.000000,"
            "100.386500,100.386500,-0.020000,0.000000,0.000000,0.000000,0,12,0,0,555\n");
  out.clear();
  // Cutting four characters removes ",555" and leaves 18 of the 19 fields; such a row is refused
  // and out stays empty, without even the prefix.
  EXPECT_FALSE(AppendExportRow("P1,1,U1,", row.substr(0, row.size() - 4), &out));
  EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace olbek::publish
