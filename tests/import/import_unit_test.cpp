// The pieces of `olbek import` checked against values worked out by hand:
// ISO-8601 date-times as seconds since 1970 (2026-01-02T00:00:00Z is
// 1767312000), number cells, the split of a delimited line, and the shortest
// text of a written number.
#include <gtest/gtest.h>

#include <cstdlib>

#include "import/import.h"
#include "table/table.h"

namespace olbek::import {
namespace {

// Calls the parsing and formatting functions directly, with no tool run and no files. The tests
// follow a value's way through an import: a line is split into cells, cells become numbers or
// microseconds since 1970, a time is taken relative to an origin, and the pair is written as text.
// Comparisons of doubles are exact, with no tolerance.
constexpr int64_t kJan2 = 1767312000;  // 2026-01-02T00:00:00Z, seconds since 1970

TEST(DateTime, FormsWithAndWithoutOffsetAndTheInvalidOnes) {
  struct Case {
    // An offset is subtracted to reach UTC: 18:30 at -05:30 is 18:30 + 5:30 = 24:00, midnight of
    // the 2nd.
    const char* text;
    bool ok;
    int64_t micros;  // since 1970 when ok
  } cases[] = {
      {"2026-01-02T00:00:00", true, kJan2 * 1000000},
      {"2026-01-02T00:00:00Z", true, kJan2 * 1000000},
      {"2026-01-02 00:00:00", true, kJan2 * 1000000},
      {"2026-01-02", true, kJan2 * 1000000},
      {"2026-01-02T01:30", true, (kJan2 + 5400) * 1000000},
      {"2026-01-02T00:00:00.25", true, kJan2 * 1000000 + 250000},
      {"2026-01-02T01:00:00+01:00", true, kJan2 * 1000000},
      {"2026-01-02T01:00:00+0100", true, kJan2 * 1000000},
      {"2026-01-02T01:00:00+01", true, kJan2 * 1000000},
      {"2026-01-01T18:30:00-05:30", true, kJan2 * 1000000},
      {"  2026-01-02T00:00:00Z ", true, kJan2 * 1000000},
      {"2024-02-29T00:00:00", true, (kJan2 - 673 * 86400) * 1000000},  // 673 days earlier
      {"2026-02-30T00:00:00", false, 0},
      {"2026-01-02T25:00:00", false, 0},
      {"2026-01-02T00:00:00+1", false, 0},
      {"2026-01-02T00:00:00+01:60", false, 0},
      {"2026-01-02X00:00:00", false, 0},
      {"2026-1-2", false, 0},
      {"12.5", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    // No valid case expects -1, so a success that leaves the result unset is caught.
    int64_t micros = -1;
    EXPECT_EQ(ReadDateTime(c.text, &micros), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(micros, c.micros) << c.text;
    }
  }
}

TEST(DateTime, TimeSinceTheOriginInEachUnit) {
  // The flag tells a date-time from a plain number: the first kind uses the microseconds, the
  // second the double.
  Time origin{true, 0, kJan2 * 1000000};
  Time later{true, 0, (kJan2 + 5400) * 1000000};
  EXPECT_EQ(Since(later, origin, 1), 5400);
  EXPECT_EQ(Since(later, origin, 60), 90);
  // The last argument is the unit's length in seconds: 5400 / 3600 = 1.5.
  EXPECT_EQ(Since(later, origin, 3600), 1.5);
  EXPECT_EQ(Since(later, origin, 86400), 5400.0 / 86400);
  EXPECT_EQ(Since(Time{false, 12.5, 0}, Time{false, 2.5, 0}, 1), 10);
}

TEST(Cells, PlainDecimalNumbersOnly) {
  struct Case {
    const char* text;
    // The comma replaces the point rather than joining it, so "1.5" is refused when this is set.
    bool decimal_comma;
    bool ok;
    double value;
  } cases[] = {
      {"12.5", false, true, 12.5}, {"-1e-3", false, true, -1e-3},  {"+4", false, true, 4},
      {".5", false, true, 0.5},    {"5.", false, true, 5},         {" 7 ", false, true, 7},
      {"1E+2", false, true, 100},  {"1,5", true, true, 1.5},       {"-0,25e1", true, true, -2.5},
      {"1,5", false, false, 0},    {"1.5", true, false, 0},        {"nan", false, false, 0},
      {"inf", false, false, 0},    {"-Infinity", false, false, 0}, {"0x10", false, false, 0},
      {"1e309", false, false, 0},  {"", false, false, 0},          {"1.2.3", false, false, 0},
      {"e5", false, false, 0},     {"1e", false, false, 0},        {"12 5", false, false, 0},
      {".", false, false, 0},
  };
  for (const Case& c : cases) {
    // Differs from each expected value, so a success that stores nothing fails below.
    double v = -99;
    EXPECT_EQ(table::ReadNumber(c.text, c.decimal_comma, &v), c.ok) << "'" << c.text << "'";
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

TEST(Cells, SplitKeepsEmptyCellsAndQuotedSeparators) {
  using V = std::vector<std::string>;
  // Blanks around a cell and the line end are dropped, but the empty third cell stays, so later
  // columns keep their numbers.
  EXPECT_EQ(table::SplitCells("a, b ,,c\r\n", ','), (V{"a", "b", "", "c"}));
  EXPECT_EQ(table::SplitCells("\"1,5\";\"say \"\"hi\"\"\";x", ';'), (V{"1,5", "say \"hi\"", "x"}));
  EXPECT_EQ(table::SplitCells("t\t\tv", '\t'), (V{"t", "", "v"}));
  // With a blank as separator, a run of blanks and tabs counts as one, and those at the ends give
  // no empty cells.
  EXPECT_EQ(table::SplitCells("  1   2\t3 ", ' '), (V{"1", "2", "3"}));
}

TEST(Lines, ShortestTextThatReadsBackTheSameDouble) {
  EXPECT_EQ(FormatLine(0.1, 100), "0.1 100\n");
  EXPECT_EQ(FormatLine(1.0 / 3, -2.5e-7), "0.3333333333333333 -2.5e-07\n");
  EXPECT_EQ(FormatLine(1e21, 0), "1e+21 0\n");
  // Awkward values: 0.1 + 0.2 is not the double 0.3 and needs 17 digits, and 5e-324 is the
  // smallest positive double.
  for (double v : {0.1 + 0.2, 1.0 / 7, 123456.789, 5e-324}) {
    std::string line = FormatLine(v, v);
    // strtod stops at the blank, so this reads back the first number of the line.
    EXPECT_EQ(std::strtod(line.c_str(), nullptr), v) << line;
  }
}

}  // namespace
}  // namespace olbek::import
