// `olbek import` end to end on scratch roots: exports of the shapes a
// historian or SCADA system writes (ISO times with and without offsets,
// decimal commas, TSV, a unit column) give exactly the expected input lines;
// a bad export is refused with its place and writes nothing; a second import
// of a grown export appends only the new rows, and an append the system
// refuses leaves the old input as it was; UD_OLBEK reads the input it wrote.
#include <gtest/gtest.h>

#include "e2e/e2e_util.h"
#include "fleet/fleet_util.h"

namespace olbek::e2e {
namespace {

using fleet::testing::ToolCommand;

// Each test writes an export into a scratch directory, runs the import command on it through a
// shell, and compares exit status, messages and the text of the resulting input file. Run and
// Input share root_, so what one Run leaves is what the next Run of the same test finds. The
// append tests build on that, while the table tests clear root_ or require it to stay absent. The
// last test goes one step further and runs the program over the imported input.
class Import : public ::testing::Test {
 protected:
  // Runs `olbek import ROOT TABLE args...` on `export_text`, written as `table_name`.
  RunResult Run(const std::string& export_text, const std::vector<std::string>& args,
                const std::string& table_name = "export.csv") {
    // A second Run under the same name replaces the export, which is how a test presents a grown
    // one.
    WriteFile(dir_ / table_name, export_text);
    // The table's file name matters beyond messages: without --name, the input takes its stem, as
    // "export" does in the decimal comma case.
    std::vector<std::string> all{"import", root_.string(), (dir_ / table_name).string()};
    all.insert(all.end(), args.begin(), args.end());
    // The path given here lies beside root_, not below it, so nothing put there can make root_
    // exist, which the refusal test checks.
    return RunShell(ToolCommand(all), (dir_ / "run").string());
  }
  std::string Input(const std::string& name) const {
    return ReadFile(root_ / "OLBEK/DATA/DINP" / (name + ".txt"));
  }

  // Must stay declared before root_, whose initializer uses it.
  TempRoot dir_;
  // Only a path: the directory is not created here, so the import has to make what it needs.
  fs::path root_ = dir_ / "root";
};

TEST_F(Import, ExportShapesGiveTheExpectedLines) {
  // Without --origin, times count from the first row: 01:30+01:00 is 00:30 UTC, half an hour after
  // it, hence 0.5. With --origin 4 the numeric times 10, 20 and 25.5 become 6, 16 and 21.5, and
  // 06:00 counted in days from midnight is 6/24 = 0.25.
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> args;
    std::string input;  // the input's name
    std::string lines;
  } cases[] = {
      {"ISO times, offsets, Z and none; hours",
       "Timestamp,Temperature\n"
       "2026-01-02T00:00:00Z,100.39\n"
       "2026-01-02T01:30:00+01:00,100.5\n"    // 00:30 UTC
       "2026-01-02 01:00:00,101\n"            // no offset: UTC
       "2026-01-01T21:15:00-05:00,-0.125\n",  // 02:15 UTC
       {"--time", "Timestamp", "--value", "Temperature", "--time-unit", "h", "--name", "P7"},
       "P7",
       "0 100.39\n0.5 100.5\n1 101\n2.25 -0.125\n"},
      {"decimal commas, ';' separated, quoted, a byte order mark and CRLF",
       "\xEF\xBB\xBFzeit;wert\r\n"
       "2026-01-02T00:00:00;\"1,5\"\r\n"
       "2026-01-02T00:01:00;2,25\r\n",
       {"--time", "zeit", "--value", "wert", "--decimal-comma", "--time-unit", "min"},
       "export",
       "0 1.5\n1 2.25\n"},
      {"numeric times in seconds, columns by number, an origin given",
       "a,b,c\n10,x,0.1\n20,x,0.2\n25.5,x,0.3\n",
       {"--time", "1", "--value", "3", "--origin", "4", "--name", "N"},
       "N",
       "6 0.1\n16 0.2\n21.5 0.3\n"},
      {"a date-time origin",
       "t,v\n2026-01-02T06:00:00,1\n",
       {"--time", "t", "--value", "v", "--origin", "2026-01-02", "--time-unit", "d", "--name", "D"},
       "D",
       "0.25 1\n"},
  };
  for (const Case& c : cases) {
    // Keeps the cases independent: one that reused an input name would otherwise be appended to
    // earlier rows.
    fs::remove_all(root_);
    RunResult r = Run(c.text, c.args);
    ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_EQ(Input(c.input), c.lines) << c.name;
  }
}

// The columns are picked in three ways: by number (2), by exact name, and by a name that differs
// in case (VALUE for value).
TEST_F(Import, TsvWithAUnitColumnGivesOneInputPerUnit) {
  RunResult r =
      Run("site\tunit\ttime\tvalue\n"
          "A\t7\t2026-01-02T00:00:00\t1\n"
          "A\t9\t2026-01-02T00:00:30\t2\n"
          "A\t7\t2026-01-02T00:01:00\t3\n"
          "A\t9\t2026-01-02T00:02:00\t\n"  // missing: dropped
          "A\t9\t2026-01-02T00:03:00\t4\n",
          {"--unit", "2", "--time", "time", "--value", "VALUE", "--missing", "skip"}, "export.tsv");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Input("UNIT7"), "0 1\n60 3\n");
  // Unit 9 starts at 30, not 0, because both units count from the table's first time, which
  // belongs to unit 7.
  EXPECT_EQ(Input("UNIT9"), "30 2\n180 4\n");
  EXPECT_NE(r.out.find("1 row with a missing value dropped"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("4 rows of 2 units imported"), std::string::npos) << r.out;
}

TEST_F(Import, BadExportsAreRefusedWithTheirPlaceAndWriteNothing) {
  struct Case {
    std::string text;
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {"t,v\n1,5\n2,nan\n", {}, "export.csv:3:2: 'nan' is not a finite number"},
      {"t,v\n1,5\n2,\n", {}, "export.csv:3:2: empty cell is not a finite number"},
      {"t,v\n1,5\n2,1e200\n", {}, "export.csv:3:2: '1e200' is beyond 1e150"},
      {"t,v\n1,5\n2,0x10\n", {}, "export.csv:3:2: '0x10' is not a finite number"},
      {"t,v\n1,5\nnoon,6\n", {}, "export.csv:3:1: 'noon' is not a time"},
      {"t,v\n1,5\n2,6\n2,7\n", {}, "export.csv:4: time '2' does not increase (line 3"},
      {"t,v\n2026-01-02T01:00:00+01:00,5\n2026-01-02T00:00:00Z,6\n",
       {},
       "export.csv:3: time '2026-01-02T00:00:00Z' does not increase (line 2"},
      {"t,v\n1,5\n2026-01-02,6\n", {}, "export.csv:3:1: '2026-01-02' is not a time of the first"},
      {"t,v\n1,nan\n", {"--missing", "skip"}, "no rows left (1 row with a missing value dropped)"},
      {"t,v\n", {}, "export.csv: no rows"},
      {"", {}, "export.csv: no header line"},
      {"time,v\n1,5\n", {}, "time column 't' is neither a name of the header nor a number"},
      {"t,v\n1,5\n", {"--origin", "yesterday"}, "--origin 'yesterday' is neither"},
  };
  for (const Case& c : cases) {
    // The case's own options go after these, so most cases need none.
    std::vector<std::string> args{"--time", "t", "--value", "v", "--name", "N"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = Run(c.text, args);
    EXPECT_EQ(r.status, 1) << c.text;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.text << " gave: " << r.err;
    // Nothing removes root_ between cases, so a case that writes makes the later ones fail here
    // too; look at the first failure.
    EXPECT_FALSE(fs::exists(root_)) << c.text << ": something was written";
  }
}

TEST_F(Import, SecondImportOfAGrownExportAppendsOnlyTheNewRows) {
  std::string all = "t,v\n";
  for (int i = 0; i < 8; ++i) {
    // The minute is a "0" and one digit, so the loop cannot go past 9 without producing malformed
    // times.
    all += "2026-01-02T00:0" + std::to_string(i) + ":00Z," + std::to_string(100 + i) + ".5\n";
  }
  const std::vector<std::string> args{"--time", "t", "--value",     "v",
                                      "--name", "N", "--time-unit", "min"};
  // Start of the row for minute 5: the text before it is the header and the rows for minutes 0 to
  // 4.
  const size_t five = all.find("2026-01-02T00:05");
  ASSERT_EQ(Run(all.substr(0, five), args).status, 0);
  EXPECT_EQ(Input("N"), "0 100.5\n1 101.5\n2 102.5\n3 103.5\n4 104.5\n");
  RunResult r = Run(all, args);
  ASSERT_EQ(r.status, 0) << r.err;
  // The old input ends at 4, so of the eight rows only minutes 5, 6 and 7 are new.
  EXPECT_NE(r.out.find("3 rows appended after DT 4"), std::string::npos) << r.out;
  const std::string whole =
      "0 100.5\n1 101.5\n2 102.5\n3 103.5\n4 104.5\n5 105.5\n6 106.5\n"
      "7 107.5\n";
  EXPECT_EQ(Input("N"), whole);
  // Nothing new: nothing changes.
  r = Run(all, args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("nothing after DT 7"), std::string::npos) << r.out;
  EXPECT_EQ(Input("N"), whole);
  // A line cut by a killed append is cut off and its row written again.
  WriteFile(root_ / "OLBEK/DATA/DINP/N.txt", whole + "8 108.49999999999");  // longer than the row
  all += "2026-01-02T00:08:00Z,108.5\n";
  r = Run(all, args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Input("N"), whole + "8 108.5\n");
}

TEST_F(Import, RefusedAppendLeavesTheInputAsItWas) {
  const std::vector<std::string> args{"--time", "t", "--value", "v", "--name", "N"};
  std::string first = "t,v\n", grown;
  for (int i = 1; i <= 60; ++i) first += std::to_string(i) + ",100.123456789\n";
  grown = first;
  for (int i = 61; i <= 200; ++i) grown += std::to_string(i) + ",100.123456789\n";
  ASSERT_EQ(Run(first, args).status, 0);
  const std::string old = Input("N");
  // A row takes 16 or 17 bytes, so the sixty come to about 1,010. That leaves less room than one
  // more row needs, so the append fails partway through a line and there is something to cut back.
  ASSERT_LT(old.size(), 1024u);  // within the limit below; the appended rows are not
  // Written by the test process itself, since the export is larger than the limit set in the
  // shell.
  WriteFile(dir_ / "export.csv", grown);
  // 1,024 bytes at most per file (ulimit counts 512-byte blocks), the signal ignored:
  // the append is cut short with EFBIG.
  RunResult r = RunShell("trap '' XFSZ; ulimit -f 2; " +
                             ToolCommand({"import", root_.string(), (dir_ / "export.csv").string(),
                                          "--time", "t", "--value", "v", "--name", "N"}),
                         (dir_.path().string() + ".run"));
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
  EXPECT_EQ(Input("N"), old) << "the input was not cut back to its old length";
}

TEST_F(Import, AnInputOfOneEmptyLineIsRefusedAndKept) {
  const std::vector<std::string> args{"--time", "t", "--value", "v", "--name", "N"};
  // The newline makes this a complete line without a time, so there is no last time after which
  // rows could be appended. The file must not be taken for a new one and overwritten.
  WriteFile(root_ / "OLBEK/DATA/DINP/N.txt", "\n");
  RunResult r = Run("t,v\n1,2\n", args);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.err.find("begins with no time"), std::string::npos) << r.err;
  EXPECT_EQ(Input("N"), "\n");
}

TEST_F(Import, TheProgramReadsTheImportedInput) {
  WriteFile(root_ / "OLBEK/DEFS/SDEF/S.txt", kOneNodeSdef);
  WriteFile(root_ / "OLBEK/DEFS/NDEF/A.txt", kOneNodeNdef);
  // DINP is left out on purpose, because the import makes it.
  for (const char* d : {"OLBEK/DATA/DOUT", "OLBEK/DATA/CPT", "OLBEK/DATA/LOG"}) {
    fs::create_directories(root_ / d);
  }
  std::string text = "when;level\n";
  for (int h = 0; h < 10; ++h) {
    // Five hourly rows on each of two days: h = 7 gives 02:00 on the 3rd with the value "107,25".
    // Counted from 23:00 on the 1st that is 1 + 24 + 2 = 27 hours, the eighth expected time.
    text += "2026-01-0" + std::to_string(2 + h / 5) + "T0" + std::to_string(h % 5) +
            ":00:00+00:00;" + std::to_string(100 + h) + ",25\n";
  }
  RunResult r = Run(text, {"--time", "when", "--value", "level", "--decimal-comma", "--time-unit",
                           "h", "--origin", "2026-01-01T23:00:00Z", "--name", "A"});
  ASSERT_EQ(r.status, 0) << r.err;
  RunResult run = RunProgram({"S", "0", "0", "1", root_.string()}, (dir_ / "prog").string());
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  std::string out = ReadFile(root_ / "OLBEK/DATA/DOUT/ND_1_DW_S_A_OUT.csv");
  // Hours 1-5 on the 2nd, then 25-29 from the 3rd, all after 23:00 on the 1st.
  std::vector<double> expected = {1, 2, 3, 4, 5, 25, 26, 27, 28, 29};
  EXPECT_EQ(RowTimes(out), expected) << out;
  // Shows that the decimal comma survived the whole way: "100,25" in the export is 100.25 in the
  // program's output.
  EXPECT_NE(out.find("100.250000"), std::string::npos) << out;
}

}  // namespace
}  // namespace olbek::e2e
