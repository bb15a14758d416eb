// Tests of the platform layer: whole-line reading at byte offsets with the
// text-mode CR rule, opening rules, the atomic checkpoint writer, saturating
// integer conversion, and number formatting against snprintf.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "test_util.h"

namespace olbek::platform {
namespace {

namespace fs = std::filesystem;

class FileTest : public ::testing::Test {
 protected:
  std::string Make(const std::string& name, const std::string& content) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  static std::string Contents(const std::string& path) { return olbek::testing::ReadFile(path); }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  olbek::testing::TempRoot tmp_;
  const std::string dir_ = tmp_.str();
};

struct Line {
  std::string text;
  int64_t next;
};

// Reads every line from offset 0 on, as the processing loop walks a data set.
std::vector<Line> ReadAll(InputFile& in) {
  std::vector<Line> lines;
  int64_t pos = 0;
  std::string line;
  int64_t next;
  while (in.ReadLine(pos, line, next)) {
    lines.push_back({line, next});
    pos = next;
  }
  EXPECT_EQ(next, pos);
  EXPECT_EQ(line, "");
  return lines;
}

TEST_F(FileTest, ReadLineDropsOnlyCrBeforeLf) {
  const struct {
    std::string content;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\r\nb\n\r\nlast", {"a\n", "b\n", "\n", "last"}},
      {"\r\n", {"\n"}},
      {"x\ry\n\r\r\n", {"x\ry\n", "\r\n"}},
      {"no line end\r", {"no line end\r"}},
      {"\n\n", {"\n", "\n"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    InputFile in;
    ASSERT_TRUE(in.Open(Make("in.txt", c.content)));
    std::vector<Line> got = ReadAll(in);
    std::vector<std::string> texts;
    for (const Line& l : got) texts.push_back(l.text);
    EXPECT_EQ(texts, c.lines) << "content [" << c.content << "]";
    // Offsets stay byte offsets of the file, CRs included.
    if (!got.empty()) {
      EXPECT_EQ(got.back().next, static_cast<int64_t>(c.content.size()));
    }
  }
}

// Lines longer than the read buffer come back whole, also when the CR and
// the LF fall on either side of a buffer boundary.
TEST_F(FileTest, ReadLineLongLinesCrossTheBuffer) {
  const std::string huge(200000, 'h');
  const std::string edge(64 * 1024 - 1, 'e');  // its CR ends the first window
  InputFile in;
  ASSERT_TRUE(in.Open(Make("long.txt", edge + "\r\n" + huge + "\r\nz\n" + huge)));
  std::vector<Line> got = ReadAll(in);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].text, edge + "\n");
  EXPECT_EQ(got[0].next, static_cast<int64_t>(edge.size() + 2));
  EXPECT_EQ(got[1].text, huge + "\n");
  EXPECT_EQ(got[2].text, "z\n");
  EXPECT_EQ(got[3].text, huge);
}

TEST_F(FileTest, ReadLineAtArbitraryOffsets) {
  const std::string big(100000, 'b');
  const std::string content = "first\n" + big + "\nsecond\r\nthird";
  InputFile in;
  ASSERT_TRUE(in.Open(Make("in.txt", content)));
  std::string line;
  int64_t next;
  const int64_t second = static_cast<int64_t>(content.find("second"));
  const struct {
    int64_t pos;
    bool ok;
    std::string line;
    int64_t next;
  } reads[] = {
      {second, true, "second\n", second + 8},  // far ahead of the window
      {2, true, "rst\n", 6},                   // back to an earlier window, mid-line
      {second + 3, true, "ond\n", second + 8},
      {second + 6, true, "\n", second + 8},  // at the CR of a CR LF
      {second + 8, true, "third", static_cast<int64_t>(content.size())},
      {static_cast<int64_t>(content.size()), false, "", static_cast<int64_t>(content.size())},
      {static_cast<int64_t>(content.size()) + 10, false, "",
       static_cast<int64_t>(content.size()) + 10},
      {-1, false, "", -1},
      {0, true, "first\n", 6},
  };
  for (const auto& r : reads) {
    EXPECT_EQ(in.ReadLine(r.pos, line, next), r.ok) << "at " << r.pos;
    EXPECT_EQ(line, r.line) << "at " << r.pos;
    EXPECT_EQ(next, r.next) << "at " << r.pos;
  }
}

TEST_F(FileTest, DirectoriesAndMissingFilesDoNotOpen) {
  const std::string missing = dir_ + "/missing.txt";
  InputFile in;
  EXPECT_FALSE(in.Open(dir_));
  EXPECT_FALSE(in.IsOpen());
  EXPECT_FALSE(in.Open(missing));
  EXPECT_FALSE(in.Open(""));
  EXPECT_FALSE(CanOpenForReading(dir_));
  EXPECT_FALSE(CanOpenForReading(missing));
  std::string line = "stale";
  EXPECT_FALSE(ReadFirstLine(dir_, line));
  EXPECT_EQ(line, "");
  OutputFile out;
  EXPECT_FALSE(out.OpenAppend(dir_));
  EXPECT_FALSE(out.OpenWrite(dir_ + "/no/such/dir.txt"));
  EXPECT_FALSE(AppendText(dir_, "x"));
  EXPECT_FALSE(fs::exists(missing));

  EXPECT_TRUE(ReadFirstLine(Make("empty.txt", ""), line));
  EXPECT_EQ(line, "");
  EXPECT_TRUE(ReadFirstLine(Make("two.txt", "one\r\ntwo\n"), line));
  EXPECT_EQ(line, "one\n");
}

TEST_F(FileTest, OutputFileWritesAppendsAndEmpties) {
  const std::string path = Make("out.txt", "old\n");
  {
    OutputFile out;
    ASSERT_TRUE(out.OpenAppend(path));
    out.Write("more\n");
    const std::string wide(OutputFile::kBufSize + 10, 'w');  // wider than the buffer
    out.Write(wide);
    char* p = out.Reserve(3);
    p[0] = 'a';
    p[1] = 'b';
    out.Commit(2);
    ASSERT_TRUE(out.Close());
    EXPECT_EQ(Contents(path), "old\nmore\n" + wide + "ab");
  }
  OutputFile out;
  ASSERT_TRUE(out.OpenWrite(path));
  EXPECT_EQ(Contents(path), "");
  out.Write("new\n");
  ASSERT_TRUE(out.Flush());
  EXPECT_EQ(Contents(path), "new\n");
  ASSERT_TRUE(AppendText(path, "tail\n"));
  EXPECT_EQ(Contents(path), "new\ntail\n");
}

TEST_F(FileTest, AtomicFileCommitReplacesAbandonKeeps) {
  const std::string target = dir_ + "/ND_1_DW_X.cpt";
  {
    AtomicFile a;
    ASSERT_TRUE(a.Begin(target));
    a.Write("first\n");
    EXPECT_FALSE(fs::exists(target));  // nothing shows before the commit
    ASSERT_TRUE(a.Commit());
    EXPECT_FALSE(a.IsOpen());
  }
  EXPECT_EQ(Contents(target), "first\n");
  EXPECT_EQ(Entries(), std::vector<std::string>{"ND_1_DW_X.cpt"});
  {
    AtomicFile a;
    ASSERT_TRUE(a.Begin(target));
    a.Write("second, abandoned\n");
    a.Abandon();
  }
  {
    AtomicFile a;  // dropped without commit
    ASSERT_TRUE(a.Begin(target));
    a.out().Write("third, dropped\n");
  }
  EXPECT_EQ(Contents(target), "first\n");
  EXPECT_EQ(Entries(), std::vector<std::string>{"ND_1_DW_X.cpt"});
  {
    AtomicFile a;
    ASSERT_TRUE(a.Begin(target));
    a.Write("fourth\n");
    ASSERT_TRUE(a.Commit());
    EXPECT_FALSE(a.Commit());  // nothing pending any more
  }
  EXPECT_EQ(Contents(target), "fourth\n");
  EXPECT_EQ(Entries(), std::vector<std::string>{"ND_1_DW_X.cpt"});

  AtomicFile a;
  EXPECT_FALSE(a.Begin(dir_ + "/missing/ND_1_AW_X.cpt"));
  EXPECT_FALSE(a.Commit());
}

// A whole file replaced: the new content or, on failure, the old file as it
// was, no temporary left behind, and the reason in the message.
TEST_F(FileTest, ReplaceFileSwapsWholeOrLeavesTheOldFile) {
  std::string err;
  const std::string page = Make("page.html", "old page\n");
  ASSERT_TRUE(ReplaceFile(page, "new page\n", &err)) << err;
  EXPECT_EQ(Contents(page), "new page\n");

  // A link in the target's place is replaced itself, never written through.
  const std::string outside = Make("outside.txt", "keep\n");
  const std::string link = dir_ + "/link.html";
  fs::create_symlink(outside, link);
  ASSERT_TRUE(ReplaceFile(link, "page\n", &err)) << err;
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(Contents(outside), "keep\n");

  fs::create_directory(dir_ + "/sub");
  Make("sub/inner", "x");
  EXPECT_FALSE(ReplaceFile(dir_ + "/sub", "x", &err));
  EXPECT_NE(err.find("cannot rename over " + dir_ + "/sub: "), std::string::npos) << err;
  EXPECT_FALSE(ReplaceFile(dir_ + "/missing/page.html", "x", &err));
  EXPECT_NE(err.find("No such file or directory"), std::string::npos) << err;
  EXPECT_EQ(Contents(page), "new page\n");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"link.html", "outside.txt", "page.html", "sub"}));
}

// An output data set opened for more rows loses only a last line without its
// line end (a row cut by a crash), however long the file is.
TEST_F(FileTest, AppendingWholeLinesDropsACutLastLine) {
  const std::string long_rows = std::string(9000, 'r') + "\n";
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  const Case cases[] = {
      {"whole", "a\nb\n", "a\nb\n"},
      {"cut", "a\nb\n0,  4.00", "a\nb\n"},
      {"only a cut row", "0,  4.00", ""},
      {"cut after a long file", long_rows + std::string(5000, 'x'), long_rows},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    std::string path = Make(c.name, c.before);
    OutputFile out;
    ASSERT_TRUE(out.OpenAppendLines(path)) << c.name;
    out.Write("next\n");
    ASSERT_TRUE(out.Close());
    EXPECT_EQ(Contents(path), c.after + "next\n") << c.name;
  }
  OutputFile out;
  EXPECT_TRUE(out.OpenAppendLines(dir_ + "/new.csv"));
  EXPECT_FALSE(out.OpenAppendLines(dir_));
}

// A group takes effect whole or not at all: until Commit, readers see the
// staged content through Current and the targets keep theirs; an abandoned
// group leaves nothing behind; a committed one leaves no record or temporary.
TEST_F(FileTest, CommitGroupReplacesItsTargetsTogetherOrNotAtAll) {
  const std::string dir = dir_ + "/";
  const std::string dw = Make("ND_1_DW_X.cpt", "old dw\n");
  const std::string aw = Make("ND_1_AW_X.cpt", "old aw\n");
  const std::string out = Make("out.csv", "row 1\nrow 2\n");
  for (bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "abandoned");
    CommitGroup group;
    group.SetPlace(dir, "X.commit");
    AtomicFile a, b, again;
    ASSERT_TRUE(a.Begin(dw, "tag"));
    ASSERT_TRUE(b.Begin(aw, "tag"));
    a.Write("first dw\n");
    b.Write("new aw\n");
    ASSERT_TRUE(group.Add(a));
    ASSERT_TRUE(group.Add(b));
    // A second staging of one target replaces the first within the group.
    ASSERT_TRUE(again.Begin(dw, "tag"));
    again.Write("new dw\n");
    ASSERT_TRUE(group.Add(again));
    group.Cut(out, 6);
    EXPECT_EQ(Contents(group.Current(dw)), "new dw\n");
    EXPECT_EQ(group.Current(out), out);
    EXPECT_EQ(Contents(dw), "old dw\n");
    if (!commit) {
      group.Abandon();
      EXPECT_EQ(Contents(dw), "old dw\n");
      EXPECT_EQ(Contents(aw), "old aw\n");
      EXPECT_EQ(Contents(out), "row 1\nrow 2\n");
    } else {
      std::string err;
      bool recorded = false;
      ASSERT_TRUE(group.Commit(7, &err, &recorded)) << err;
      EXPECT_TRUE(recorded);
      EXPECT_EQ(Contents(dw), "new dw\n");
      EXPECT_EQ(Contents(aw), "new aw\n");
      EXPECT_EQ(Contents(out), "row 1\n");
    }
    EXPECT_EQ(Entries(), (std::vector<std::string>{"ND_1_AW_X.cpt", "ND_1_DW_X.cpt", "out.csv"}));
  }
}

// A record left by a run that stopped after it was durable completes the
// group; a torn record is never acted on; staged files that no record names
// are removed, those of another system's tag are not.
TEST_F(FileTest, CommitRecordRollsForwardAndStagedFilesRollBack) {
  const std::string dir = dir_ + "/";
  Make("A.cpt", "old\n");
  Make("A.cpt.tag-1-1.tmp", "new\n");
  Make("B.cpt.tag-1-2.tmp", "orphan\n");
  Make("C.cpt.other-1-3.tmp", "another system's\n");
  Make("out.csv", "0123456789");
  Make("X.commit",
       "UD_OLBEK commit 3\nR\tA.cpt.tag-1-1.tmp\tA.cpt\nT\t" + dir + "out.csv\t4\nEND\t2\n");
  CommitRecord rec;
  ASSERT_TRUE(ReadCommitRecord(dir + "X.commit", &rec));
  EXPECT_EQ(rec.seq, 3u);
  std::string err;
  ASSERT_TRUE(ApplyCommitRecord(dir, "tag", dir, rec, &err)) << err;
  // Applying it again (a crash during the roll forward) changes nothing more.
  ASSERT_TRUE(ApplyCommitRecord(dir, "tag", dir, rec, &err));
  RemoveStagedFiles(dir, "tag");
  EXPECT_EQ(Contents(dir + "A.cpt"), "new\n");
  EXPECT_EQ(Contents(dir + "out.csv"), "0123");
  EXPECT_EQ(Entries(),
            (std::vector<std::string>{"A.cpt", "C.cpt.other-1-3.tmp", "X.commit", "out.csv"}));
  const char* torn[] = {
      "UD_OLBEK commit 3\nR\tA.cpt.tag-1-1.tmp\tA.cpt\n",          // no END line
      "UD_OLBEK commit 3\nR\tA.cpt.tag-1-1.tmp\tA.cpt\nEND\t2\n",  // count differs
      "UD_OLBEK commit 3\nR\tA.cpt.tag-1-1.tmp\tA.cpt\nEND\t1",    // END cut
      "something else\nEND\t0\n",
  };
  for (const char* text : torn) {
    Make("Y.commit", text);
    EXPECT_FALSE(ReadCommitRecord(dir + "Y.commit", &rec)) << text;
  }
}

// Staged names are recognised by their system's tag alone.
TEST(StagedNameTest, RecognisesOnlyItsOwnTag) {
  EXPECT_TRUE(IsStagedName("ND_1_DW_S.cpt.ab12-99-0.tmp", "ab12"));
  EXPECT_FALSE(IsStagedName("ND_1_DW_S.cpt.ab12-99-0.tmp", "ab1"));
  EXPECT_FALSE(IsStagedName("ND_1_DW_S.cpt.ab12-.tmp", "ab12"));
  EXPECT_FALSE(IsStagedName("ND_1_DW_S.cpt.ab12-9x.tmp", "ab12"));
  EXPECT_FALSE(IsStagedName(".ab12-1.tmp", "ab12"));
  EXPECT_FALSE(IsStagedName("ND_1_DW_S.cpt", "ab12"));
}

// Nothing is written through a link; staging refuses a planted file and a
// directory in the target's place.
TEST_F(FileTest, WritersRefuseLinksPlantedFilesAndDirectories) {
  const std::string outside = Make("outside.txt", "keep\n");
  const std::string link = dir_ + "/link.csv";
  fs::create_symlink(outside, link);
  OutputFile out;
  EXPECT_FALSE(out.OpenWrite(link));
  EXPECT_FALSE(out.OpenAppend(link));
  EXPECT_FALSE(out.OpenAppendLines(link));
  EXPECT_FALSE(AppendText(link, "x"));
  EXPECT_EQ(Contents(outside), "keep\n");
  fs::create_directory(dir_ + "/dir.cpt");
  AtomicFile a;
  EXPECT_FALSE(a.Begin(dir_ + "/dir.cpt"));
  EXPECT_TRUE(a.Begin(dir_ + "/ok.cpt"));
}

// A restored path is placed in this run's directory when it names a file
// there, whatever the spelling of the root, or the same place under a moved
// root; anything else is refused.
TEST_F(FileTest, PlaceInRebasesOnlyPathsOfTheSamePlace) {
  const std::string own = dir_ + "/OLBEK/DATA/DOUT/";
  fs::create_directories(own);
  const std::string tail = "/OLBEK/DATA/DOUT/";
  const struct {
    std::string path;
    bool ok;
  } cases[] = {
      {own + "a.csv", true},
      {dir_ + "/./OLBEK/DATA/DOUT/a.csv", true},
      {dir_ + "//OLBEK/DATA/DOUT/a.csv", true},
      {"/old/root/OLBEK/DATA/DOUT/a.csv", true},
      {dir_ + "/OLBEK/DATA/CPT/../DOUT/a.csv", false},  // another tail, and no such directory
      {dir_ + "/OLBEK/DATA/../DATA/DOUT/a.csv", true},  // resolves to the same place
      {"/etc/passwd", false},
      {own + "..", false},
      {own, false},
      {"a.csv", false},
  };
  for (const auto& c : cases) {
    std::string placed;
    EXPECT_EQ(PlaceIn(c.path, own, tail, &placed), c.ok) << c.path;
    if (c.ok) {
      EXPECT_EQ(placed, own + "a.csv") << c.path;
    }
  }
}

TEST(ToIntTest, ReadsLikeAtoiAndSaturates) {
  const struct {
    const char* text;
    int value;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {"  \t\n-12x", -12},
      {"+7", 7},
      {"000001", 1},
      {"000000000000000000000000012", 12},
      {"1e3", 1},
      {"x", 0},
      {"", 0},
      {"- 5", 0},
      {"+-5", 0},
      {"-0", 0},
      {"2147483647", INT_MAX},
      {"2147483648", INT_MAX},
      {"99999999999999999999999", INT_MAX},
      {"-2147483648", INT_MIN},
      {"-2147483649", INT_MIN},
      {"-99999999999999999999999", INT_MIN},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToInt(c.text), c.value) << "[" << c.text << "]";
    long long wide = std::atoll(c.text);
    if (wide >= INT_MIN && wide <= INT_MAX && std::string(c.text).size() < 19) {
      EXPECT_EQ(ToInt(c.text), std::atoi(c.text)) << "[" << c.text << "]";
    }
  }
  EXPECT_EQ(ToInt(std::string_view("12345", 2)), 12);  // stops at the view's end
}

TEST(ToInt64Test, ReadsPastTwoGibibytesAndSaturates) {
  EXPECT_EQ(ToInt64("2147483648"), 2147483648LL);
  EXPECT_EQ(ToInt64("4294967396"), 4294967396LL);
  EXPECT_EQ(ToInt64("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(ToInt64("9223372036854775808"), INT64_MAX);
  EXPECT_EQ(ToInt64("99999999999999999999999"), INT64_MAX);
  EXPECT_EQ(ToInt64("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(ToInt64("-99999999999999999999999"), INT64_MIN);
  EXPECT_EQ(ToInt64(" -12x"), -12);
}

// ---- Number formatting against the C library -------------------------------

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(FormatTest, FixedMatchesSnprintf) {
  const double values[] = {0.0,
                           -0.0,
                           -0.0000004,
                           -0.0000005,
                           -0.0000006,
                           0.0000005,
                           0.0000015,
                           2.5e-7,
                           0.125,
                           0.5,
                           2.5,
                           1234567.125,
                           999999.9999995,
                           0.1,
                           1.0 / 3,
                           -1.0 / 3,
                           123456789.123456789,
                           1e15 + 0.3,
                           1e20,
                           1e300,
                           -1e300,
                           DBL_MAX,
                           -DBL_MAX,
                           DBL_MIN,
                           -DBL_MIN,
                           std::numeric_limits<double>::denorm_min(),
                           -std::numeric_limits<double>::denorm_min(),
                           kInf,
                           -kInf,
                           kNaN,
                           -kNaN};
  const struct {
    int width;
    int precision;
  } formats[] = {{10, 6}, {0, 6}, {0, 2}, {10, 2}, {3, 0}};
  char want[512];
  char got[kMaxNumberChars + 64];
  for (double v : values) {
    for (const auto& f : formats) {
      std::snprintf(want, sizeof want, "%*.*f", f.width, f.precision, v);
      *FormatFixed(got, v, f.width, f.precision) = '\0';
      EXPECT_STREQ(got, want) << "%" << f.width << "." << f.precision << "f of " << v;
    }
    std::snprintf(want, sizeof want, "%f", v);
    EXPECT_EQ(FixedString(v), want);
  }
}

// The six-decimal fast path against snprintf over millions of doubles: raw
// bit patterns (every exponent, subnormals, both signs), values of row-like
// magnitude, exact binary ties at the seventh decimal (half to even), and
// decimals a hair either side of a tie.
TEST(FormatTest, SixDecimalsMatchSnprintfOverRandomDoubles) {
  uint64_t state = 0x9e3779b97f4a7c15ull;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  auto from_bits = [](uint64_t bits) {
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  };
  struct Kind {
    int count;
    std::function<double()> make;
  };
  // Raw patterns are mostly huge or tiny and snprintf is slow on the huge: fewer of them.
  const std::vector<Kind> kinds = {
      {50000, [&] { return from_bits(next()); }},
      // Exponents from 2^-80 to 2^70 around the rounding boundary and the 64-bit limit.
      {250000,
       [&] {
         uint64_t bits = next();
         uint64_t exp = 1023 - 80 + (bits >> 52) % 151;
         return from_bits((bits & 0x800fffffffffffffull) | (exp << 52));
       }},
      // k / 2^j with j <= 20: many end in an exact 5 at the seventh decimal.
      {250000,
       [&] {
         uint64_t bits = next();
         double v = std::ldexp(static_cast<double>(bits >> 40), -static_cast<int>(bits % 21));
         return (bits & 0x100) ? -v : v;
       }},
      // n + 0.dddddd5 as decimal text, and its neighbours one ulp away.
      {250000,
       [&] {
         uint64_t bits = next();
         char text[64];
         std::snprintf(text, sizeof text, "%llu.%06llu5", (bits >> 20) % 100000000ull,
                       bits % 1000000ull);
         double v = std::strtod(text, nullptr);
         int step = static_cast<int>(bits >> 62);
         if (step == 1) v = std::nextafter(v, 0.0);
         if (step == 2) v = std::nextafter(v, 1e300);
         return (bits & 0x200) ? -v : v;
       }},
  };
  char want[512];
  char got[kMaxNumberChars + 64];
  int failures = 0;
  for (const Kind& kind : kinds) {
    for (int i = 0; i < kind.count && failures < 10; ++i) {
      double v = kind.make();
      std::snprintf(want, sizeof want, "%10.6f", v);
      *FormatFixed(got, v, 10, 6) = '\0';
      if (std::strcmp(got, want) != 0) {
        ++failures;
        ADD_FAILURE() << "%10.6f of " << std::hexfloat << v << ": " << got << " != " << want;
      }
    }
  }
}

TEST(FormatTest, IntMatchesSnprintf) {
  const long long values[] = {0,    5,   -5,      99,      555,       975,
                              1000, -99, INT_MAX, INT_MIN, LLONG_MIN, LLONG_MAX};
  char want[64];
  char got[64];
  for (long long v : values) {
    for (int width : {0, 1, 3, 10}) {
      std::snprintf(want, sizeof want, "%*lli", width, v);
      *FormatInt(got, v, width) = '\0';
      EXPECT_STREQ(got, want) << "%" << width << "i of " << v;
    }
  }
}

}  // namespace
}  // namespace olbek::platform
