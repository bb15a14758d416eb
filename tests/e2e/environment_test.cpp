// Hostile environments: inputs that grow, are cut mid-line, replaced,
// truncated or huge; links in place of the files the program writes; roots
// spelled otherwise or moved; control bytes in input lines. Each case gives
// its messages and exit status, and the files it leaves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <functional>

#include "e2e/e2e_util.h"
#include "test_util.h"

namespace olbek::e2e {
namespace {

constexpr const char* kOutside = "outside\n";

// Lines "t 10t" for t in from..to; 6 bytes each below t = 10.
std::string Lines(int from, int to) {
  std::string text;
  for (int t = from; t <= to; ++t) text += std::to_string(t) + " " + std::to_string(100 + t) + "\n";
  return text;
}

class Environment : public OneNodeTest {
 protected:
  fs::path Output(const TempRoot& root) const {
    return root / "OLBEK/DATA/DOUT/ND_1_DW_S_A_OUT.csv";
  }
  std::string Dw(const TempRoot& root) const {
    return ReadFile(root / "OLBEK/DATA/CPT/ND_1_DW_S.cpt");
  }
};

// ---- Inputs: a first run, a change to the input, a second run --------------

struct InputCase {
  const char* name;
  std::string initial;
  const char* mode;  // of both runs; the first one builds
  std::function<void(const fs::path& input)> change;
  int first_status, second_status;
  std::string expect;  // in the console of the two runs, "@" the root
  int rows;            // rows 1..rows, once each, after both runs
};

class Inputs : public Environment, public ::testing::WithParamInterface<InputCase> {};

const std::string kChanged =
    " E08MN4: Input data set changed below its checkpoint position: @/OLBEK/DATA/DINP/A.txt\n"
    " W04MN4: ERROR set for node: ND_1_PW_S.cpt\n";

const InputCase kInputCases[] = {
    {"Growing", Lines(1, 3), "5",
     [](const fs::path& in) { WriteFile(in, ReadFile(in) + Lines(4, 6)); }, 0, 0,
     " I00MN3: Activated node: ND_1_DW_S.cpt\n", 6},
    {"CutMidLine", "1 101\n2 102\n3 1", "5",
     [](const fs::path& in) { WriteFile(in, ReadFile(in) + "03\n4 104\n"); }, 4, 0,
     " I00MN5: Input end-of-file for: @/OLBEK/DATA/DINP/A.txt\n"
     " W04MN5: Last input line has no line end, left for a later run: @/OLBEK/DATA/DINP/A.txt\n",
     4},
    {"ReplacedByOtherContent", Lines(1, 6), "3",
     [](const fs::path& in) { WriteFile(in, "1000 5\n2000 6\n3000 7\n4000 8\n"); }, 0, 8, kChanged,
     3},
    {"TruncatedBelowThePosition", Lines(1, 6), "3",
     [](const fs::path& in) { WriteFile(in, Lines(1, 1)); }, 0, 8, kChanged, 3},
    {"CutAtALineStart", Lines(1, 6), "3", [](const fs::path& in) { WriteFile(in, Lines(1, 3)); }, 0,
     4, " W04MN6: No input data processed\n", 3},
};

TEST_P(Inputs, GiveTheirMessagesAndLoseOrRepeatNoRow) {
  const InputCase& c = GetParam();
  WriteFile(Input(), c.initial);
  RunResult first = Run("0", c.mode, "1");
  EXPECT_EQ(first.status, c.first_status) << first.out;
  c.change(Input());
  RunResult second = Run("0", c.mode, "0");
  EXPECT_EQ(second.status, c.second_status) << second.out;
  EXPECT_NE((first.out + second.out).find(At(c.expect)), std::string::npos)
      << first.out << second.out;
  EXPECT_EQ(RowTimes(ReadFile(Output(root_))), TimeRange(1, c.rows));
}

INSTANTIATE_TEST_SUITE_P(Cases, Inputs, ::testing::ValuesIn(kInputCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The line a writer had not finished is read whole once it is: its value is
// the finished one, not the fragment.
TEST_F(Environment, LineFinishedLaterIsReadWhole) {
  WriteFile(Input(), "1 101\n2 102\n3 1");
  Run("0", "5", "1");
  WriteFile(Input(), ReadFile(Input()) + "03\n");
  Run("0", "5", "0");
  EXPECT_NE(ReadFile(Output(root_)).find("  3.000000,103.000000,"), std::string::npos);
}

// Positions past 4 GiB: a sparse input whose last lines lie beyond 2^32 is
// read to its end, the position is saved whole, and memory stays small
// although one of its lines is 4 GiB of zero bytes.
TEST_F(Environment, InputBeyondFourGibibytes) {
  const int64_t gap = (int64_t{1} << 32) + 10;
  {
    int fd = ::open(Input().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    std::string head = "1 101\n", tail = "\n2 102\n3 103\n";
    ASSERT_EQ(::pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), gap), static_cast<ssize_t>(tail.size()));
    ::close(fd);
  }
  RunResult r = Run("0", "5", "1");
  // The zero-byte line is not a pair (DTA); the lines after it are.
  EXPECT_EQ(r.status, 8) << r.out;
  EXPECT_EQ(RowTimes(ReadFile(Output(root_))), TimeRange(1, 3));
  EXPECT_EQ(CptField(Dw(root_), "DW.INPSN"), std::to_string(fs::file_size(Input())));
  EXPECT_EQ(CptField(Dw(root_), "DW.STATUS"), "2");
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  EXPECT_LT(usage.ru_maxrss, 64 * 1024) << "KiB resident";
}

// ---- Links: the program never writes through one ----------------------------

struct LinkCase {
  const char* name;
  const char* place;  // relative to the root; a link to a file outside is put there
  const char* log;
  int status;
  std::string expect;  // in the console, "@" the root
};

class Links : public Environment, public ::testing::WithParamInterface<LinkCase> {};

const LinkCase kLinkCases[] = {
    {"OutputDataSet", "OLBEK/DATA/DOUT/ND_1_DW_S_A_OUT.csv", "0", 8,
     " E08ST5: Unable to open: @/OLBEK/DATA/DOUT/ND_1_DW_S_A_OUT.csv\n"},
    // The run log cannot be opened: its messages go to the console instead.
    {"RunLog", "OLBEK/DATA/LOG/UD_OLBEK_LOG_S.txt", "1", 0, " I00MN9: UD_OLBEK program is ended\n"},
    {"OldTemporaryName", "OLBEK/DATA/CPT/ND_1_DW_S.cpt.tmp", "0", 0, " I00CP1: Pausing node: "},
    {"Ledger", "OLBEK/DATA/CPT/S.ledger", "0", 0, " I00CP1: Pausing node: "},
    // No lock, no run.
    {"Lock", "OLBEK/DATA/CPT/S.lock", "0", 12, " S12LCK: System lock cannot be taken: "},
};

TEST_P(Links, LeaveTheFileTheyPointAtAlone) {
  const LinkCase& c = GetParam();
  WriteFile(Input(), Lines(1, 6));
  fs::path outside = scratch_ / "outside.txt";
  WriteFile(outside, kOutside);
  fs::create_symlink(outside, root_ / c.place);
  RunResult r = Run(c.log, "3", "1");
  EXPECT_EQ(r.status, c.status) << r.out;
  EXPECT_NE(r.out.find(At(c.expect)), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(outside), kOutside);
}

INSTANTIATE_TEST_SUITE_P(Cases, Links, ::testing::ValuesIn(kLinkCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Reading through links, and directories that are links (storage mounts),
// stay fine.
TEST_F(Environment, LinkedInputsAndDirectoriesWork) {
  WriteFile(scratch_ / "data.txt", Lines(1, 4));
  fs::create_symlink(scratch_ / "data.txt", Input());
  fs::remove(root_ / "OLBEK/DATA/DOUT");
  fs::create_directory(scratch_ / "store");
  fs::create_directory_symlink(scratch_ / "store", root_ / "OLBEK/DATA/DOUT");
  RunResult r = Run("0", "0", "1");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(RowTimes(ReadFile(scratch_ / "store/ND_1_DW_S_A_OUT.csv")), TimeRange(1, 4));
}

// ---- Roots: spelled otherwise, or moved ---------------------------------------

struct RootCase {
  const char* name;
  std::function<std::string(const TempRoot& built, const TempRoot& moved)> spell;
  bool moved;  // the built tree is copied to `moved` and run there
};

class Roots : public Environment, public ::testing::WithParamInterface<RootCase> {};

const RootCase kRootCases[] = {
    {"TrailingSeparator", [](const TempRoot& b, const TempRoot&) { return b.str() + "/"; }, false},
    {"DoubledSeparator",
     [](const TempRoot& b, const TempRoot&) {
       std::string s = b.str();
       return s.insert(s.rfind('/'), "/");
     },
     false},
    {"Relative", [](const TempRoot& b, const TempRoot&) { return fs::relative(b.path()).string(); },
     false},
    {"DotRelative",
     [](const TempRoot& b, const TempRoot&) { return "./" + fs::relative(b.path()).string(); },
     false},
    {"MovedCopy", [](const TempRoot&, const TempRoot& m) { return m.str(); }, true},
};

TEST_P(Roots, ContinueWhereTheyStopped) {
  const RootCase& c = GetParam();
  WriteFile(Input(), Lines(1, 9));
  ASSERT_EQ(Run("0", "3", "1").status, 0);
  TempRoot moved;
  if (c.moved) CopyTree(root_.path(), moved.path());
  auto before = SnapshotTree(root_.path());
  RunResult r = RunAt(c.spell(root_, moved), "0", "3", "0");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find(" I00MN3: Activated node: ND_1_DW_S.cpt\n"), std::string::npos) << r.out;
  const TempRoot& ran = c.moved ? moved : root_;
  EXPECT_EQ(RowTimes(ReadFile(Output(ran))), TimeRange(1, 6));
  // A moved copy works on its own files; the old root is left as it was.
  if (c.moved) {
    EXPECT_EQ(SnapshotTree(root_.path()), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Roots, ::testing::ValuesIn(kRootCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Messages: no input byte reaches the console raw --------------------------

TEST_F(Environment, ControlBytesOfInputLinesAreShownAsQuestionMarks) {
  WriteFile(Input(), "1 101\n\x1b]0;pwned\x07\x1b[2J 5\x7f\n2 102\n");
  RunResult r = Run("2", "0", "1");
  EXPECT_EQ(r.status, 8);
  EXPECT_NE(r.out.find(" E08DTA: Input data is not valid: ?]0;pwned??[2J 5?\n I00MN5"),
            std::string::npos)
      << r.out;
  std::string log = ReadFile(root_ / "OLBEK/DATA/LOG/UD_OLBEK_LOG_S.txt");
  for (const std::string* text : {&r.out, &log}) {
    for (char ch : *text) {
      unsigned char u = static_cast<unsigned char>(ch);
      EXPECT_TRUE((u >= 0x20 && u != 0x7f) || u == '\n') << "byte " << int{u};
    }
  }
}

// ---- The lifecycle's decisions ------------------------------------------------

// A node a mode-0 run continues from its pause saves its end, so a later
// positive run neither continues it from the pause again nor repeats a row.
TEST_F(Environment, ModeZeroRunSavesTheEndOfAContinuedNode) {
  WriteFile(Input(), Lines(1, 8));
  ASSERT_EQ(Run("0", "5", "1").status, 0);
  RunResult r = Run("0", "0", "0");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("Pausing node"), std::string::npos) << r.out;
  EXPECT_EQ(CptField(Dw(root_), "DW.STATUS"), "2");
  EXPECT_EQ(CptField(Dw(root_), "DW.FCLOSE"), "0");
  EXPECT_EQ(CptField(Dw(root_), "DW.INPSN"), std::to_string(Lines(1, 8).size()));
  r = Run("0", "5", "0");
  EXPECT_EQ(r.status, 4);
  EXPECT_NE(r.out.find(" W04MN6: No input data processed\n"), std::string::npos) << r.out;
  EXPECT_EQ(RowTimes(ReadFile(Output(root_))), TimeRange(1, 8));
}

// A node whose build fails at its DW checkpoint gets no output data set.
TEST_F(Environment, FailedBuildLeavesNoOutputDataSet) {
  WriteFile(Input(), Lines(1, 3));
  fs::create_directories(root_ / "OLBEK/DATA/CPT/ND_1_DW_S.cpt");
  RunResult r = Run("0", "0", "1");
  EXPECT_EQ(r.status, 8);
  EXPECT_NE(r.out.find(At(" E08BDW: Unable to open: @/OLBEK/DATA/CPT/ND_1_DW_S.cpt\n")),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(fs::is_empty(root_ / "OLBEK/DATA/DOUT"));
}

}  // namespace
}  // namespace olbek::e2e
