// Reading output data sets and failure times: rows as the program's own
// writer formats them, files with and without the header line, malformed
// rows named by file and line, and the truth CSV.
#include <gtest/gtest.h>

#include "dataio/dataio.h"
#include "report/report.h"
#include "test_util.h"

namespace olbek::report {
using snapshot::ParseRow;
using snapshot::ReadRows;
using snapshot::RowsRead;
namespace {

using olbek::testing::TempRoot;
using olbek::testing::WriteFile;

// Apart from RUL, each value is short enough to be written out in full. With a dt of 12.5 no two
// fields are equal, so a reader that swaps two columns fails the field checks below. Keep both
// properties when changing a number.
IOB Block(double dt) {
  IOB b;
  b.DT = dt;
  b.DA = 101.25;
  b.RUL = 1234567.125;  // wider than the column's 10 characters
  b.PH = 200;
  b.SOH = 42.5;
  b.BD = 46;
  b.EOL = 0;
  b.FDNOM = 100.3;
  b.FD = -137.9;
  b.FFP = 0.325181;
  b.DPS = 0.331118;
  b.FFS = 46.45437;
  b.FFIN = 46.28437;
  b.RC0 = 12;
  b.RS0 = 4;
  b.RC1 = 8;
  b.RS1 = 2;
  return b;
}

// One row as WRTOUT writes it, without its line end.
std::string Formatted(const IOB& b, int flag) {
  char buf[dataio::kMaxRowChars];
  char* end = dataio::FormatRow(buf, b, flag);
  // FormatRow returns the position just past the line end it wrote, so stopping one character
  // earlier gives the bare line that ParseRow takes.
  return std::string(buf, end - 1);
}

// A round trip through the program's own writer: a column added or moved in FormatRow but not in
// ParseRow shows up here. A value with more decimals than its column prints would come back
// rounded and fail.
TEST(ParseRow, ReadsEveryFieldTheProgramWrites) {
  Row r;
  ASSERT_TRUE(ParseRow(Formatted(Block(12.5), 950), &r));
  EXPECT_EQ(r.flag, 950);
  EXPECT_DOUBLE_EQ(r.dt, 12.5);
  EXPECT_DOUBLE_EQ(r.da, 101.25);
  // The value takes 11 characters in a column of 10, so the row's later fields shift right.
  // Reading by fixed positions would break here; splitting at the commas does not.
  EXPECT_DOUBLE_EQ(r.rul, 1234567.125);
  EXPECT_DOUBLE_EQ(r.ph, 200);
  EXPECT_DOUBLE_EQ(r.soh, 42.5);
  EXPECT_DOUBLE_EQ(r.bd, 46);
  EXPECT_DOUBLE_EQ(r.eol, 0);
  EXPECT_DOUBLE_EQ(r.fdnom, 100.3);
  EXPECT_DOUBLE_EQ(r.fd, -137.9);
  EXPECT_DOUBLE_EQ(r.ffp, 0.325181);
  EXPECT_DOUBLE_EQ(r.dps, 0.331118);
  EXPECT_DOUBLE_EQ(r.ffs, 46.45437);
  EXPECT_DOUBLE_EQ(r.ffin, 46.28437);
  EXPECT_EQ(r.rc0, 12);
  EXPECT_EQ(r.rs0, 4);
  EXPECT_EQ(r.rc1, 8);
  EXPECT_EQ(r.rs1, 2);
}

TEST(ParseRow, RefusesWhatNoWholeRowLooksLike) {
  std::string good = Formatted(Block(1), 999);
  Row r;
  // The undamaged row must parse first, otherwise the refusals below could have some cause other
  // than the damage done to it.
  ASSERT_TRUE(ParseRow(good, &r));
  struct Case {
    const char* name;
    std::string line;
  };
  // Each line but the empty one and the header is the good row with one thing changed. The cuts
  // rely on the flag 999 filling the first three characters: substr(0, 4) is "999,", and the comma
  // added after it makes an empty second field. The header constant ends in its own line end,
  // which is dropped because ParseRow gets lines without one.
  const Case cases[] = {
      {"empty", ""},
      {"cut in the last value", good.substr(0, good.size() - 1)},
      {"cut after a comma", good.substr(0, good.rfind(',') + 1)},
      {"one value more", good + ",555"},
      {"a letter in a number", "9x9" + good.substr(3)},
      {"an empty field", good.substr(0, 4) + "," + good.substr(4)},
      {"the header line", std::string(dataio::kHeader.substr(0, dataio::kHeader.size() - 1))},
  };
  for (const Case& c : cases) EXPECT_FALSE(ParseRow(c.line, &r)) << c.name << ": " << c.line;
}

TEST(ReadRows, HeaderLineIsOptional) {
  TempRoot dir;
  std::string rows = Formatted(Block(1), 0) + "\n" + Formatted(Block(2), 999) + "\n";
  // No line end is added between the two, since the header constant carries its own.
  WriteFile(dir / "with.csv", std::string(dataio::kHeader) + rows);
  WriteFile(dir / "without.csv", rows);
  for (const char* name : {"with.csv", "without.csv"}) {
    RowsRead read;
    std::string err;
    ASSERT_TRUE(ReadRows((dir / name).string(), &read, &err)) << err;
    ASSERT_EQ(read.rows.size(), 2u) << name;
    // The streamed message is evaluated only when the check fails, so front() is never called on
    // an empty vector.
    EXPECT_TRUE(read.skipped.empty()) << name << ": " << read.skipped.front();
    EXPECT_DOUBLE_EQ(read.rows[1].dt, 2) << name;
    EXPECT_EQ(read.rows[1].flag, 999) << name;
  }
}

TEST(ReadRows, MalformedRowIsSkippedAndNamedByFileAndLine) {
  TempRoot dir;
  std::string path = (dir / "out.csv").string();
  // Line 3 was cut short; the last line lacks its line end but is whole.
  WriteFile(path, std::string(dataio::kHeader) + Formatted(Block(1), 0) + "\n" + "0,  2.0000\n" +
                      Formatted(Block(3), 0) + "\r\n" + Formatted(Block(4), 0));
  RowsRead read;
  std::string err;
  ASSERT_TRUE(ReadRows(path, &read, &err)) << err;
  // A bad row does not fail the read: rows 1, 3 and 4 are kept in file order, and the row ended by
  // a carriage return and line feed parses like the others.
  ASSERT_EQ(read.rows.size(), 3u);
  EXPECT_DOUBLE_EQ(read.rows[1].dt, 3);
  EXPECT_DOUBLE_EQ(read.rows[2].dt, 4);
  ASSERT_EQ(read.skipped.size(), 1u);
  EXPECT_EQ(read.skipped[0], path + ":3: malformed row");
}

// What decides is the missing line end together with a failed parse. A last line without a line
// end that parses is kept, as the test above shows, and a bad line that has its line end is
// reported.
TEST(ReadRows, RowStillBeingWrittenAtTheEndIsLeftOutUnnoted) {
  TempRoot dir;
  std::string path = (dir / "out.csv").string();
  // A run appends rows while the report reads: the last one is half there.
  std::string whole = Formatted(Block(1), 0) + "\n" + Formatted(Block(2), 0) + "\n";
  std::string third = Formatted(Block(3), 0);
  WriteFile(path, whole + third.substr(0, third.size() / 2));
  RowsRead read;
  std::string err;
  ASSERT_TRUE(ReadRows(path, &read, &err)) << err;
  EXPECT_EQ(read.rows.size(), 2u);
  EXPECT_TRUE(read.skipped.empty()) << read.skipped.front();
  // A malformed row before it is still named.
  WriteFile(path, whole + "0,  2.0000\n" + third.substr(0, 10));
  ASSERT_TRUE(ReadRows(path, &read, &err)) << err;
  ASSERT_EQ(read.skipped.size(), 1u);
  EXPECT_EQ(read.skipped[0], path + ":3: malformed row");
}

TEST(ReadRows, MissingFileIsAnError) {
  TempRoot dir;
  RowsRead read;
  std::string err;
  EXPECT_FALSE(ReadRows((dir / "absent.csv").string(), &read, &err));
  EXPECT_NE(err.find("absent.csv"), std::string::npos) << err;
}

TEST(ReadTruth, ReadsLinesWithOrWithoutHeader) {
  TempRoot dir;
  std::string path = (dir / "truth.csv").string();
  // The blank line is passed over, and the spaces and carriage return around the second entry are
  // trimmed, so its key is "2" and not " 2 ".
  WriteFile(path, "node,failure_time\n1, 192\n\n 2 ,287.5\r\n");
  std::map<std::string, double> truth;
  std::string err;
  ASSERT_TRUE(ReadTruth(path, &truth, &err)) << err;
  EXPECT_EQ(truth, (std::map<std::string, double>{{"1", 192}, {"2", 287.5}}));
  WriteFile(path, "7,10\n");
  ASSERT_TRUE(ReadTruth(path, &truth, &err)) << err;
  // The same map is passed again and must hold only the new file's entry: ReadTruth replaces what
  // was there instead of adding to it.
  EXPECT_EQ(truth, (std::map<std::string, double>{{"7", 10}}));
}

// Unlike ReadRows, which skips a bad row and goes on, one bad line here fails the whole read. A
// repeated node is refused too, rather than the later time winning.
TEST(ReadTruth, BadLineIsNamedByFileAndLine) {
  TempRoot dir;
  std::string path = (dir / "truth.csv").string();
  const std::pair<const char*, const char*> cases[] = {
      {"node,failure_time\n1,192\n2,soon\n", ":3: expected node,failure_time"},
      {"1,192\n2\n", ":2: expected node,failure_time"},
      {"1,192\n1,193\n", ":2: node 1 given twice"},
  };
  for (const auto& [text, where] : cases) {
    WriteFile(path, text);
    std::map<std::string, double> truth;
    std::string err;
    EXPECT_FALSE(ReadTruth(path, &truth, &err)) << text;
    EXPECT_EQ(err, path + where) << text;
  }
}

TEST(ReadTruthRul, OneRulPerLineInUnitOrderOrByUnit) {
  TempRoot dir;
  std::string path = (dir / "rul.txt").string();
  Truth truth;
  std::string err;
  WriteFile(path, "112\n98\n\n69\n");  // a C-MAPSS RUL_ file
  ASSERT_TRUE(ReadTruthRul(path, &truth, &err)) << err;
  // Position in the list stands for the unit, so the blank line must not take a place: 69 is
  // third, not fourth.
  EXPECT_EQ(truth.ordered, (std::vector<double>{112, 98, 69}));
  EXPECT_TRUE(truth.keyed.empty());
  WriteFile(path, "unit,rul\nE1, 12.5\nE2,0\n");
  ASSERT_TRUE(ReadTruthRul(path, &truth, &err)) << err;
  EXPECT_EQ(truth.keyed, (std::map<std::string, double>{{"E1", 12.5}, {"E2", 0}}));
  // The list from the first read must be gone, so that a Truth holds one form at a time.
  EXPECT_TRUE(truth.ordered.empty());
}

TEST(ReadTruthRul, BadLineIsNamedByFileAndLine) {
  TempRoot dir;
  std::string path = (dir / "rul.txt").string();
  // The first line settles the form, and a later line of the other form is refused at its own
  // number. An empty unit name is refused as well.
  const std::pair<const char*, const char*> cases[] = {
      {"112\nsoon\n", ":2: expected one RUL per line or unit,rul"},
      {"112\nE2,30\n", ":2: expected one RUL per line or unit,rul"},  // two forms mixed
      {"E1,30\n40\n", ":2: expected one RUL per line or unit,rul"},
      {"E1,30\nE1,31\n", ":2: unit E1 given twice"},
      {"E1,30\n,31\n", ":2: expected one RUL per line or unit,rul"},
  };
  for (const auto& [text, where] : cases) {
    WriteFile(path, text);
    Truth truth;
    std::string err;
    EXPECT_FALSE(ReadTruthRul(path, &truth, &err)) << text;
    EXPECT_EQ(err, path + where) << text;
  }
}

TEST(ReadBand, RowsAfterTheHeaderAndTheFirstBadLineNamed) {
  TempRoot dir;
  std::string path = (dir / "out.csv.band.csv").string();
  // The second row mixes plain decimals with exponent notation: 1e2 must read as 100 and 2e2 as
  // 200.
  WriteFile(path, "DT,RUL,RUL_P10,RUL_P50,RUL_P90\n1,200,160,200,240\n2,150.5,1e2,150,2e2\n");
  std::vector<snapshot::BandRow> band;
  std::string err;
  ASSERT_TRUE(snapshot::ReadBand(path, &band, &err)) << err;
  ASSERT_EQ(band.size(), 2u);
  EXPECT_EQ(band[1].dt, 2);
  EXPECT_EQ(band[1].p10, 100);
  EXPECT_EQ(band[1].p90, 200);
  for (const char* bad : {"1,200,160,200\n", "1,200,160,200,240,7\n", "1,200,x,200,240\n"}) {
    WriteFile(path, std::string("DT,RUL,RUL_P10,RUL_P50,RUL_P90\n1,2,3,4,5\n") + bad);
    EXPECT_FALSE(snapshot::ReadBand(path, &band, &err)) << bad;
    // The same string serves every round, so the exact comparison also requires that each failure
    // overwrites the message instead of appending to it.
    EXPECT_EQ(err, path + ":3: expected DT,RUL,RUL_P10,RUL_P50,RUL_P90") << bad;
  }
}

}  // namespace
}  // namespace olbek::report
