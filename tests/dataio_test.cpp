// Tests of the data input and output routines: the pair scan against the C
// library's sscanf over a generated table of lines, GDTDA's results and
// messages, the health flag levels, and the row format against snprintf.
#include "dataio/dataio.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "run_fixture.h"
#include "test_util.h"

// Counts the program's heap allocations, so that the per-pair path can be
// shown to make none. Both operators go to malloc and free; GCC, which sees
// new and free meet once they are inlined, would warn about a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
static long g_allocations = 0;

// Replaces the global operator for the whole test program, so allocations inside the library
// containers count as well. A request for zero bytes asks malloc for one, because malloc(0) may
// return null while new must give a real pointer or throw.
void* operator new(size_t n) {
  ++g_allocations;
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
// The sized form has to be replaced too: the compiler may call either one, and memory from malloc
// must go back through free.
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace olbek::dataio {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Stricter than ==, which takes 0.0 and -0.0 as equal, and also usable for NaN, which == never
// finds equal to itself.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

using Console = olbek::testing::CapturedRun;

// ---- The fast scan against sscanf ----------------------------------------

struct Form {
  std::string text;
  bool plain;  // plain decimal text: the fast scan must answer without sscanf
};

// A false flag does not mean that sscanf rejects the text, as 1e5 shows. It only permits the fast
// scan to answer kUnsure; whenever it does answer, it has to agree.
std::vector<Form> NumberForms() {
  std::vector<Form> forms = {{"0", true},
                             {"12", true},
                             {"12.5", true},
                             {"-0.731", true},
                             {"+3", true},
                             {"-0", true},
                             {".5", true},
                             {"5.", true},
                             {"-.5", true},
                             {"+.5", true},
                             {"007", true},
                             {"1234567.125", true},
                             {"0.0000005", true},
                             {"99999999999999999999999", true},
                             {"123456789012345678901234567890.123456789", true},
                             {"1e5", false},
                             {"1E-2", false},
                             {"12.5e3", false},
                             {"1e", false},
                             {"1e+", false},
                             {"1e-", false},
                             {"2.5e-7", false},
                             {"1e400", false},
                             {"-1e-400", false},
                             {"4.9e-324", false},
                             {"0x1A", false},
                             {"0x", false},
                             {"0X1p-3", false},
                             {"0xg", false},
                             {"00x5", false},
                             {"inf", false},
                             {"-inf", false},
                             {"INF", false},
                             {"infinity", false},
                             {"infin", false},
                             {"nan", false},
                             {"-nan", false},
                             {"nan(12)", false},
                             {"NaN", false},
                             {"n", false},
                             {"i", false},
                             {"-", false},
                             {"+", false},
                             {".", false},
                             {"-.", false},
                             {"..5", false},
                             {"1.2.3", false},
                             {"e5", false},
                             {"x", false},
                             {"DT", false},
                             {"", false},
                             {"1" + std::string(400, '0'), false},
                             {"0." + std::string(330, '0') + "1", false},
                             {"0." + std::string(320, '0') + "1", false},
                             {"+-1", false},
                             {"--1", false}};
  return forms;
}

// The empty separator glues two numbers together, so "12" and "12.5" become "1212.5". "e" and "x"
// are not plain because they can turn plain neighbours into an exponent or a hex number, as in
// "12e5" or "0x12". The entry with a NUL needs its explicit length, or it would end at the NUL.
std::vector<Form> Separators() {
  return {{"\t", true},
          {" ", true},
          {"  \t ", true},
          {",", true},
          {" ,", true},
          {", ", true},
          {" , ", true},
          {"\t,\t", true},
          {";", true},
          {"", true},
          {"-", true},
          {",,", true},
          {", ,", true},
          {"\v", true},
          {"\r", true},
          {"\f\n", true},
          {std::string(" \0 ", 3), true},
          {".", true},
          {"e", false},
          {"x", false},
          {"+", true}};
}

// A leading "+" can turn a signed number into "+-0.731", so the test does not count lines with
// that prefix as plain.
const std::vector<std::string> kPrefixes = {"", " ", "\t", "  \t", "\n", ",", "+"};
// "e5" and "x" can extend the second number, as the same letters do among the separators; "abc"
// cannot, so the fast scan has to answer there.
const std::vector<Form> kSuffixes = {{"\n", true},    {"", true},
                                     {" 99\n", true}, {",\n", true},
                                     {"\r\n", true},  {"abc", true},
                                     {"e5\n", false}, {"x\n", false},
                                     {" , 7", true},  {std::string("\0 5", 3), true}};

// Compares the two scans on one line at a time and keeps counts, so that the test can show at the
// end that the comparison was not an empty one.
struct Differ {
  int lines = 0;
  int unsure = 0;
  int pairs = 0;
  void Check(const std::string& line, bool plain) {
    ++lines;
    // Both scans get the same cut text. The view owns no characters, so it relies on line staying
    // alive through the call.
    std::string_view work = WorkLine(line);
    // All four start from the same odd value, so a value stored by only one of the two scans shows
    // as a difference.
    double fast_dt = -7, fast_da = -7, libc_dt = -7, libc_da = -7;
    Scan fast = ScanPairFast(work, &fast_dt, &fast_da);
    bool libc = ScanPairLibc(work, &libc_dt, &libc_da);
    pairs += libc;
    // kUnsure leaves the decision to sscanf, so there is nothing to compare; it counts as a
    // failure only for a line flagged as plain.
    if (fast == Scan::kUnsure) {
      ++unsure;
      EXPECT_FALSE(plain) << "fast scan unsure of plain line [" << line << "]";
      return;
    }
    // This ASSERT returns from Check alone, which is why the loops of the test look at
    // HasFailure() after each call.
    ASSERT_EQ(fast == Scan::kPair, libc) << "line [" << line << "]";
    // Values are compared only for a pair: after a failed scan sscanf may have stored the first
    // number and not the second.
    if (libc) {
      EXPECT_TRUE(SameBits(fast_dt, libc_dt)) << "DT of [" << line << "]: " << fast_dt;
      EXPECT_TRUE(SameBits(fast_da, libc_da)) << "DA of [" << line << "]: " << fast_da;
    }
  }
};

// Every pair of number forms around every separator, with random line starts
// and ends: the fast scan must agree with sscanf wherever it answers, and
// answer for every line made of plain decimal text alone.
TEST(ScanPairTest, FastScanAgreesWithSscanf) {
  // A fixed seed repeats the same choices on every run with the same standard library, so a
  // failing line can be met again.
  std::mt19937 rng(20240307);
  // The bounds of the distribution are inclusive, hence n - 1; n must not be 0.
  auto pick = [&rng](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  std::vector<Form> numbers = NumberForms();
  std::vector<Form> seps = Separators();
  Differ differ;
  // 56 forms on each side of 21 separators make 65,856 lines. Line starts and ends are drawn at
  // random, since all 70 combinations of them would take over four million.
  for (const Form& a : numbers) {
    for (const Form& sep : seps) {
      for (const Form& b : numbers) {
        const std::string& prefix = kPrefixes[pick(kPrefixes.size())];
        const Form& suffix = kSuffixes[pick(kSuffixes.size())];
        // One part that is not plain is enough to let the fast scan be unsure of the whole line.
        bool plain = a.plain && sep.plain && b.plain && suffix.plain && prefix != "+";
        differ.Check(prefix + a.text + sep.text + b.text + suffix.text, plain);
        // Stops at the first difference; otherwise one fault in a scan could be reported thousands
        // of times.
        if (HasFailure()) return;
      }
    }
  }
  // Random lines of several fields, some long enough to meet the 519-character cut.
  for (int i = 0; i < 20000; ++i) {
    std::string line = kPrefixes[pick(kPrefixes.size())];
    int fields = 1 + static_cast<int>(pick(4));
    for (int f = 0; f < fields; ++f) {
      // One field in eight gets 400 to 599 spaces in front, so a single run may or may not reach
      // the cut, and two runs pass it together.
      if (pick(8) == 0) line.append(400 + pick(200), ' ');
      line += numbers[pick(numbers.size())].text;
      line += seps[pick(seps.size())].text;
    }
    line += kSuffixes[pick(kSuffixes.size())].text;
    // Passed as not plain whatever the line holds: here the scans only have to agree where the
    // fast one answers.
    differ.Check(line, false);
    if (HasFailure()) return;
  }
  RecordProperty("unsure", differ.unsure);
  // Guards against a test that passes because nothing is a pair or nothing is answered. With
  // 85,856 lines in all, more than 8,585 must be pairs and at least one must get a definite
  // answer.
  EXPECT_GT(differ.pairs, differ.lines / 10);
  EXPECT_LT(differ.unsure, differ.lines);
}

// Plain decimals of 1 to 24 digits with the point anywhere (and leading
// zeros), on both sides of the exact-division limits: every value read
// without the C library must have the bits sscanf gives.
TEST(ScanPairTest, PlainDecimalsHaveTheBitsOfSscanf) {
  std::mt19937_64 rng(20240602);
  auto decimal = [&rng] {
    std::string text = (rng() % 4 == 0) ? "-" : "";
    int digits = 1 + static_cast<int>(rng() % 24);
    // For three digits this gives -1 to 3: 0 puts the point first, 1 and 2 put it between digits,
    // and 3 is never reached by the loop, so it leaves the number without a point just as -1 does.
    int point = static_cast<int>(rng() % (digits + 2)) - 1;  // -1: no point
    if (rng() % 5 == 0) text += "000";
    for (int i = 0; i < digits; ++i) {
      if (i == point) text += '.';
      text += static_cast<char>('0' + rng() % 10);
    }
    return text;
  };
  for (int i = 0; i < 200000; ++i) {
    std::string line = decimal() + " " + decimal() + "\n";
    double fast_dt = 0, fast_da = 0, libc_dt = 0, libc_da = 0;
    // Stricter than Differ: kUnsure is a failure here, because every generated line is plain
    // decimal text.
    ASSERT_EQ(ScanPairFast(WorkLine(line), &fast_dt, &fast_da), Scan::kPair) << line;
    ASSERT_TRUE(ScanPairLibc(WorkLine(line), &libc_dt, &libc_da)) << line;
    ASSERT_TRUE(SameBits(fast_dt, libc_dt) && SameBits(fast_da, libc_da)) << line;
  }
}

TEST(ScanPairTest, WorkLineKeepsFirst519CharactersUpToNul) {
  EXPECT_EQ(WorkLine(std::string(600, 'a')).size(), kWorkLineChars);
  EXPECT_EQ(WorkLine("1 2\n"), "1 2\n");
  // The length 5 keeps the NUL in the string; the work line ends just before it, so the 2 is never
  // seen.
  EXPECT_EQ(WorkLine(std::string("1\0 2\n", 5)), "1");
}

// ---- GDTDA ---------------------------------------------------------------

struct LineCase {
  // One input line and its pair. For a rejected line dt and da are not used, since the test then
  // expects the caller's old values.
  std::string line;
  bool valid;
  double dt;
  double da;
};

TEST(GdtdaTest, LinesGiveThePairOrAreRejected) {
  // The long lines sit on the 519-character cut. With 517 spaces the 2 is character 519 and still
  // counts; with 518 it falls away and one number is left. The limit of 1e150 is itself accepted
  // with either sign, and 1e-400 underflows to a valid 0.
  const std::vector<LineCase> cases = {
      {"12.5\t0.731\n", true, 12.5, 0.731},
      {"12.5 0.731\n", true, 12.5, 0.731},
      {"12.5,0.731\n", true, 12.5, 0.731},
      {"12.5 , 0.731\n", true, 12.5, 0.731},
      {"   12.5,0.731\n", true, 12.5, 0.731},
      {"12.5e3,1E-2\n", true, 12500, 0.01},
      {"12.5 0.731 99\n", true, 12.5, 0.731},
      {"12.5 0.731 # pump 3\n", true, 12.5, 0.731},
      {"12.5 0.731,x\n", true, 12.5, 0.731},
      {"12.5\t0.731\r\n", true, 12.5, 0.731},
      {"-1e-3 4\n", true, -1e-3, 4},
      {"+.5 5.\n", true, 0.5, 5},
      {"4\t102e0\n", true, 4, 102},
      {"1e150 -1E+150\n", true, 1e150, -1e150},
      {"1 1e-400\n", true, 1, 0},
      // Numbers that sscanf reads but that are no plain decimal text ending
      // at white space, a comma or the line end; values beyond 1e150.
      {"2026-01-02T00:00:00 100.39\n", false, 0, 0},
      {"12.5-0.731\n", false, 0, 0},
      {"12.5 0.731abc\n", false, 0, 0},
      {"12.5\v0.731\n", false, 0, 0},
      {"1.5.3 2\n", false, 0, 0},
      {"1e,5\n", false, 0, 0},
      {"1e 5\n", false, 0, 0},
      {"10 1.5e-\n", false, 0, 0},
      {"inf,-inf\n", false, 0, 0},
      {"1 nan\n", false, 0, 0},
      {"0x10 .5\n", false, 0, 0},
      {"1 1e309\n", false, 0, 0},
      {"1e308 1\n", false, 0, 0},
      {"1 -1.0000001e150\n", false, 0, 0},
      {"1" + std::string(200, '0') + " 1\n", false, 0, 0},
      {"12.5;0.731\n", false, 0, 0},
      {"12.5\n", false, 0, 0},
      {"DT,DA\n", false, 0, 0},
      {"5 0x\n", false, 0, 0},
      {"100ergs 5\n", false, 0, 0},
      {"1,,2\n", false, 0, 0},
      {"\n", false, 0, 0},
      {"", false, 0, 0},
      {"1" + std::string(517, ' ') + "2\n", true, 1, 2},
      // The work line's end cuts 234 to 23: the number goes on past it.
      {"1" + std::string(516, ' ') + "234\n", false, 0, 0},
      {std::string("1 2\0\n", 5), false, 0, 0},
      {"1" + std::string(518, ' ') + "2\n", false, 0, 0},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE("line [" + c.line + "]");
    // A new run for each case, so that neither PRC nor the log carries anything over from the line
    // before.
    Console console;
    Context& ctx = console.ctx();
    KS ks;
    ks.KSLINE = c.line;
    DW dw;
    dw.INDS = "/r/OLBEK/DATA/DINP/V1.txt";
    IOB iob;
    // Values that no accepted case gives to these fields: if they are still there after a
    // rejection, GDTDA stored nothing, not even a first number that was good.
    iob.DT = -1;
    iob.DA = -2;
    // Neither outcome may touch this field: GDTDA writes only DT and DA.
    iob.RUL = 3;
    int rc = GDTDA(ctx, ks, dw, &iob);
    EXPECT_EQ(rc, c.valid ? 0 : 8);
    EXPECT_EQ(iob.DT, c.valid ? c.dt : -1);
    EXPECT_EQ(iob.DA, c.valid ? c.da : -2);
    EXPECT_EQ(iob.RUL, 3);
    // The result is left in the context as well as returned, and an accepted line gives 0 in both.
    EXPECT_EQ(ctx.PRC, c.valid ? 0 : 8);
    if (c.valid) {
      EXPECT_EQ(console.Logged(), "");
    }
  }
}

// The rejected line travels with its line end, which the message drops, so
// no empty line follows; control bytes of the line are shown as '?'.
TEST(GdtdaTest, InvalidLineLogsTwoMessages) {
  // The 2 is character 520, so the line is rejected for want of a second number, and the message
  // shows only the 519 characters that were looked at.
  const std::string long_line = "1" + std::string(518, ' ') + "2\n";
  // Only one line feed is dropped from the end: a second one, or a carriage return before it, is
  // shown as '?', while a tab stays. In the last case the literal is split because "\x01b" would
  // be read as a single hex escape.
  const struct {
    std::string line;
    std::string shown;
  } cases[] = {{"DT,DA\n", "DT,DA\n"},
               {"DT,DA", "DT,DA\n"},
               {long_line, long_line.substr(0, 519) + "\n"},
               {std::string("x\0 1 2\n", 7), "x\n"},
               {"\x1b[2J\tbad\r\n", "?[2J\tbad?\n"},
               {"a\x7f\x01"
                "b\n\n",
                "a??b?\n"}};
  for (const auto& c : cases) {
    Console console;
    KS ks;
    ks.KSLINE = c.line;
    DW dw;
    dw.INDS = "/r/OLBEK/DATA/DINP/V1.txt";
    IOB iob;
    ASSERT_EQ(GDTDA(console.ctx(), ks, dw, &iob), 8);
    EXPECT_EQ(console.Logged(),
              " E08DTA: Error processing: /r/OLBEK/DATA/DINP/V1.txt\n"
              " E08DTA: Input data is not valid: " +
                  c.shown);
  }
}

// ---- SETAH ---------------------------------------------------------------

TEST(SetahTest, FlagFromStateOfHealth) {
  // Each limit belongs to the band below it: 75 gives 975 and anything just above it 999; 10 gives
  // 910 and 10.0000001 gives 925. From 100 up the flag is 0, at or below zero it is 900, and NaN
  // gives 0.
  const struct {
    double soh;
    int flg;
  } cases[] = {{100, 0},
               {99.9, 999},
               {75, 975},
               {75.000001, 999},
               {50, 950},
               {50.5, 975},
               {25, 925},
               {10, 910},
               {10.0000001, 925},
               {1e-300, 910},
               {0, 900},
               {-0.0, 900},
               {-5, 900},
               {-kInf, 900},
               {kInf, 0},
               {100.5, 0},
               {kNaN, 0},
               {-kNaN, 0},
               {std::nextafter(100.0, 0.0), 999}};
  for (const auto& c : cases) {
    IOB iob;
    iob.SOH = c.soh;
    DW dw;
    // No case expects -1, so SETAH has to store a flag even when the result is 0.
    dw.FLG = -1;
    SETAH(iob, &dw);
    EXPECT_EQ(dw.FLG, c.flg) << "SOH " << c.soh;
  }
}

// ---- The row -------------------------------------------------------------

std::string SnprintfRow(const IOB& b, int flg) {
  // Roomy enough for the worst case: the largest double takes 317 characters with sign, point and
  // six decimals, and a row holds 13 of them.
  char buf[8192];
  int n = std::snprintf(buf, sizeof buf, "%1i,%10.6f,%10.6f,%10.6f,%10.6f,%10.6f,%10.6f,%10.6f,",
                        flg, b.DT, b.DA, b.RUL, b.PH, b.SOH, b.BD, b.EOL);
  // The blanks after the commas are part of the row: one before FFP, two before DPS, FFS and FFIN.
  // They come on top of the width of 10.
  n += std::snprintf(buf + n, sizeof buf - n, "%10.6f,%10.6f, %10.6f,  %10.6f,  %10.6f,  %10.6f,",
                     b.FDNOM, b.FD, b.FFP, b.DPS, b.FFS, b.FFIN);
  // The last column is the constant 555, whatever the record holds.
  n += std::snprintf(buf + n, sizeof buf - n, "%3i,%3i,%3i,%3i,%3i\n", b.RC0, b.RS0, b.RC1, b.RS1,
                     555);
  return std::string(buf, n);
}

std::string Row(const IOB& iob, int flg) {
  // FormatRow writes into the caller's buffer and checks no size here, so kMaxRowChars has to
  // cover the widest row; the extreme values in the next test exercise that.
  std::vector<char> buf(kMaxRowChars);
  return std::string(buf.data(), FormatRow(buf.data(), iob, flg));
}

TEST(RowTest, MatchesPrintfOverAwkwardValues) {
  // Among these are values that round to zero but keep their sign, one that carries into a new
  // digit (999.9999995 becomes 1000), numbers far wider than the column, and infinities and NaN of
  // both signs.
  const double values[] = {0.0,
                           -0.0,
                           12.5,
                           -0.0000004,
                           0.0000005,
                           2.5e-7,
                           -2.5e-7,
                           1234567.125,
                           999.9999995,
                           1e20,
                           1e300,
                           -1e300,
                           -1.7976931348623157e308,
                           4.9e-324,
                           kInf,
                           -kInf,
                           kNaN,
                           -kNaN,
                           0.05,
                           -0.05,
                           100,
                           1e-7};
  const int codes[] = {0, 4, 8, 12, 900, 975, 1000, -1, INT_MIN, INT_MAX};
  constexpr size_t nv = std::size(values);
  constexpr size_t nc = std::size(codes);
  for (size_t k = 0; k < nv * 3; ++k) {
    IOB b;
    double* fields[] = {&b.DT,   &b.DA,  &b.FDNOM, &b.FD,  &b.FFP, &b.DPS, &b.FFS,
                        &b.FFIN, &b.RUL, &b.PH,    &b.SOH, &b.BD,  &b.EOL};
    // 7 and the 22 values have no common factor, so the 13 fields of one row all get different
    // entries, and over 22 rows each field meets every entry.
    for (size_t j = 0; j < std::size(fields); ++j) *fields[j] = values[(k + j * 7) % nv];
    // The offsets give the four codes and the flag different entries in a row; with 66 rows, each
    // of them goes through all ten.
    b.RC0 = codes[k % nc];
    b.RS0 = codes[(k + 3) % nc];
    b.RC1 = codes[(k + 5) % nc];
    b.RS1 = codes[(k + 7) % nc];
    int flg = codes[(k + 1) % nc];
    ASSERT_EQ(Row(b, flg), SnprintfRow(b, flg)) << "case " << k;
  }
}

// A row from a build-mode run of a healthy node.
TEST(RowTest, MatchesGoldenRow) {
  std::ifstream in(std::string(OLBEK_SHARED_DIR) +
                   "/golden/errors/after-1/OLBEK/DATA/DOUT/ND_1_DW_ERR_V1_OUT.csv");
  if (!in) GTEST_SKIP() << "golden files not present";
  std::string header, row;
  std::getline(in, header);
  std::getline(in, row);
  // getline drops the line feed that kHeader includes, so it is put back for the comparison, and
  // for the row below as well.
  EXPECT_EQ(header + "\n", kHeader);
  IOB b;
  b.DT = 1;
  b.DA = 100;
  b.RUL = 200;
  b.PH = 200;
  b.SOH = 100;
  b.FDNOM = 100;
  b.FD = 100;
  b.FFP = -0.05;
  DW dw;
  // SOH 100 makes the flag 0. The fields not set above have to come out as a new IOB holds them.
  SETAH(b, &dw);
  EXPECT_EQ(Row(b, dw.FLG), row + "\n");
}

class WrtoutTest : public ::testing::Test {
 protected:
  std::string Contents() const { return olbek::testing::ReadFile(path_); }

  // Has to stay above path_, whose initialiser uses it: members are initialised in the order of
  // their declaration.
  olbek::testing::TempRoot dir_;
  const std::string path_ = dir_.str() + "/out.csv";
};

TEST_F(WrtoutTest, HeaderOnceWhileDueThenRows) {
  // The flag belongs to the caller. WRTOUT writes the header while it is true and then clears it,
  // so the second call writes a row alone.
  bool header_due = true;
  IOB b;
  b.DT = 12.5;
  b.SOH = 80;
  DW dw;
  SETAH(b, &dw);
  platform::OutputFile out;
  ASSERT_TRUE(out.OpenWrite(path_));
  EXPECT_EQ(WRTOUT(b, out, dw, &header_due), 0);
  EXPECT_FALSE(header_due);
  b.DT = 13;
  WRTOUT(b, out, dw, &header_due);
  // The file is read back by its path, so the buffered rows have to be on the disk first.
  ASSERT_TRUE(out.Close());
  const std::string row1 =
      "999, 12.500000,  0.000000,  0.000000,  0.000000, 80.000000,  0.000000,  0.000000,"
      "  0.000000,  0.000000,   0.000000,    0.000000,    0.000000,    0.000000,"
      "  0,  0,  0,  0,555\n";
  // The flag and its comma take the first 4 characters, and DT fills the next 10. Nothing else
  // differs, since dw still holds the flag for SOH 80.
  std::string row2 = row1;
  row2.replace(4, 10, " 13.000000");
  EXPECT_EQ(Contents(), std::string(kHeader) + row1 + row2);
}

TEST_F(WrtoutTest, NoHeaderInRunModeAndRowsSurviveBufferFlushes) {
  bool header_due = false;
  IOB b;
  b.DT = 1e300;  // a 310-character number: rows far wider than usual
  DW dw;
  dw.FLG = 975;
  platform::OutputFile out;
  ASSERT_TRUE(out.OpenAppend(path_));
  const std::string row = Row(b, 975);
  constexpr int kRows = 500;  // several times the output buffer
  for (int i = 0; i < kRows; ++i) WRTOUT(b, out, dw, &header_due);
  ASSERT_TRUE(out.Close());
  std::string expected;
  for (int i = 0; i < kRows; ++i) expected += row;
  EXPECT_EQ(Contents(), expected);
  // SETAH is not called in this test, so the 975 shows that WRTOUT takes the flag from dw as it
  // stands.
  EXPECT_EQ(row.substr(0, 4), "975,");
}

// The per-pair path: read a line's pair, set the flag, write the row.
TEST_F(WrtoutTest, PairPathMakesNoHeapAllocation) {
  Console run;
  bool header_due = true;
  platform::OutputFile out;
  ASSERT_TRUE(out.OpenWrite(path_));
  // The lines, the run and the open file are all set up before the count is taken, so their
  // allocations stay out of it.
  std::vector<KS> lines(4);
  // Longer than a short-string buffer, so that a copy of one would show.
  lines[0].KSLINE = "  12.500000\t0.731000000\n";
  lines[1].KSLINE = "3.000000 , 101.500000000\n";
  lines[2].KSLINE = "4.0000000000\t102.000000e0\n";
  lines[3].KSLINE = "-1e150           1e-300      \n";
  DW dw;
  IOB iob;
  // Taken last before the loop. The first round also writes the header, so that path is covered
  // too.
  long before = g_allocations;
  for (int i = 0; i < 2000; ++i) {
    // Every line is a valid pair; a rejected one would log messages, which is not the path
    // measured here.
    ASSERT_EQ(GDTDA(run.ctx(), lines[i % lines.size()], dw, &iob), 0);
    // Comes before WRTOUT because the row's first column is the flag that this call leaves in dw.
    SETAH(iob, &dw);
    WRTOUT(iob, out, dw, &header_due);
  }
  // Compared while the file is still open. 2000 rows are several times the output buffer, so its
  // flushes are included in the claim.
  EXPECT_EQ(g_allocations, before);
}

}  // namespace
}  // namespace olbek::dataio
