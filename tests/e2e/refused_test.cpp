// What a run refuses, naming it, where going on would give a wrong result
// with exit status 0: input lines whose numbers are no plain decimal text (a
// date read as its year, nan, inf, hexadecimal, values beyond 1e150), and
// switches outside their values, a lock that cannot be held, an input that
// changed below a paused node's position although the position still starts
// a line (rotated, truncated and regrown). Each refusal gives its message
// and a non-zero status; the valid forms give the rows they always gave.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <functional>
#include <sstream>

#include "e2e/e2e_util.h"
#include "test_util.h"

namespace olbek::e2e {
namespace {

class Refused : public OneNodeTest {
 protected:
  std::string Output() const { return ReadFile(root_ / "OLBEK/DATA/DOUT/ND_1_DW_S_A_OUT.csv"); }
  // A run that cannot take the lock: it says so, ends with 12 and leaves
  // every file under the root as it was.
  void ExpectNoRun(const char* mode, const char* build) {
    auto before = SnapshotTree(root_.path());
    RunResult r = Run("0", mode, build);
    EXPECT_EQ(r.status, 12) << r.out;
    EXPECT_EQ(r.out, At(" S12LCK: System lock cannot be taken: @/OLBEK/DATA/CPT/S.lock\n"
                        " I00LCK: UD_OLBEK program is ended\n"));
    ExpectSameFiles(before, SnapshotTree(root_.path()));
  }
};

// ---- Input lines -------------------------------------------------------------

struct LineCase {
  const char* name;
  std::string line;  // the third of four input lines
  bool valid;
  std::string as_pair;  // for a valid line: the same pair written "DT DA"
};

class Lines : public Refused, public ::testing::WithParamInterface<LineCase> {};

const LineCase kLineCases[] = {
    {"Blank", "12.5 0.731", true, "12.5\t0.731"},
    {"Comma", "12.5,0.731", true, "12.5\t0.731"},
    {"CommaBetweenBlanks", "12.5 , 0.731", true, "12.5\t0.731"},
    {"Exponent", "-1e-3 4", true, "-0.001\t4"},
    {"TrailingComment", "12.5 0.731 # new sensor", true, "12.5\t0.731"},
    {"CarriageReturn", "12.5 0.731\r", true, "12.5\t0.731"},
    {"LargestMagnitude", "3 -1e150", true, "3\t-1E+150"},
    {"IsoDateTime", "2026-01-02T00:00:00 100.39", false, ""},
    {"Nan", "3 nan", false, ""},
    {"Inf", "3 inf", false, ""},
    {"Overflowing", "3 1e309", false, ""},
    {"BeyondMeasurement", "3 1e308", false, ""},
    {"Hexadecimal", "3 0x10", false, ""},
    {"SignEndsTheFirst", "12.5-0.731", false, ""},
    {"LettersAfterTheSecond", "3 102kPa", false, ""},
};

// Lines 1, 2 and 4 are plain pairs; line 3 is the case's.
std::string AroundLine(const std::string& third) { return "1 100\n2 101\n" + third + "\n4 103\n"; }

TEST_P(Lines, AreTakenAsThePairTheyWriteOrRefusedWithTheirMessages) {
  const LineCase& c = GetParam();
  if (c.valid) {
    // The rows the same pair gives written in the simplest form.
    WriteFile(Input(), AroundLine(c.as_pair));
    RunResult plain = Run("0", "0", "1");
    ASSERT_EQ(plain.status, 0) << plain.out;
    std::string expected = Output();
    WriteFile(Input(), AroundLine(c.line));
    RunResult r = Run("0", "0", "1");
    EXPECT_EQ(r.status, 0) << r.out;
    ExpectSameFiles({{"output", expected}}, {{"output", Output()}});
    ExpectLedgersMatchOutputs(root_.path());
    return;
  }
  WriteFile(Input(), AroundLine(c.line));
  RunResult r = Run("0", "0", "1");
  EXPECT_EQ(r.status, 8) << r.out;
  EXPECT_NE(r.out.find(At(" E08DTA: Error processing: @/OLBEK/DATA/DINP/A.txt\n"
                          " E08DTA: Input data is not valid: " +
                          c.line + "\n")),
            std::string::npos)
      << r.out;
  // The line is skipped; the lines around it give their rows.
  EXPECT_EQ(RowTimes(Output()), (std::vector<double>{1, 2, 4}));
}

INSTANTIATE_TEST_SUITE_P(Cases, Lines, ::testing::ValuesIn(kLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Switches ------------------------------------------------------------------

struct SwitchCase {
  const char* name;
  const char *log, *mode, *build;
  const char* named;  // the argument the first message names
};

class Switches : public Refused, public ::testing::WithParamInterface<SwitchCase> {};

const SwitchCase kSwitchCases[] = {
    // Taken as MODE 0: the node at its end of data starts again from line 1.
    {"ModeNotANumber", "0", "abc", "0", "abc"},
    {"ModeTooLarge", "0", "20000", "0", "20000"},
    {"ModeNegative", "0", "-5", "0", "-5"},
    // Taken as BUILD 0: the node continues after its last line.
    {"BuildTwo", "0", "5", "2", "2"},
    // Taken as LOG 0: the messages reach the console.
    {"LogLetter", "x", "5", "0", "x"},
};

// A first run builds and reads lines 1-5 to their end; lines 6-8 are added,
// and the case's run names its switch first, ends with status 4, and leaves
// rows 1-8, once each.
TEST_P(Switches, AreNamedFirstAndActAsBefore) {
  const SwitchCase& c = GetParam();
  std::string lines;
  for (int t = 1; t <= 8; ++t) lines += std::to_string(t) + " " + std::to_string(100 + t) + "\n";
  WriteFile(Input(), lines.substr(0, lines.find("6 ")));
  ASSERT_EQ(Run("0", "10", "1").status, 0);
  WriteFile(Input(), lines);
  RunResult r = Run(c.log, c.mode, c.build);
  EXPECT_EQ(r.status, 4) << r.out;
  std::string first = std::string(" W04ARG: Invalid argument: ") + c.named + "\n";
  EXPECT_EQ(r.out.substr(0, first.size()), first) << r.out;
  EXPECT_EQ(RowTimes(Output()), TimeRange(1, 8));
}

INSTANTIATE_TEST_SUITE_P(Cases, Switches, ::testing::ValuesIn(kSwitchCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The lock --------------------------------------------------------------------

struct LockCase {
  const char* name;
  // Puts what is in the lock's place (`lock`); `outside` is a file beyond the root.
  std::function<void(const fs::path& lock, const fs::path& outside)> place;
  // Takes it away again.
  std::function<void(const fs::path& lock)> clear;
};

class Lock : public Refused, public ::testing::WithParamInterface<LockCase> {};

const LockCase kLockCases[] = {
    {"LinkToAFile",
     [](const fs::path& lock, const fs::path& outside) { fs::create_symlink(outside, lock); },
     [](const fs::path& lock) { fs::remove(lock); }},
    // What a read-only checkpoint directory without a lock file gives: the
    // lock cannot be created (a link to nothing is never followed).
    {"LinkToNothing",
     [](const fs::path& lock, const fs::path& outside) {
       fs::create_symlink(outside.string() + ".missing", lock);
     },
     [](const fs::path& lock) { fs::remove(lock); }},
    {"Directory", [](const fs::path& lock, const fs::path&) { fs::create_directory(lock); },
     [](const fs::path& lock) { fs::remove(lock); }},
    {"Fifo",
     [](const fs::path& lock, const fs::path&) { ASSERT_EQ(::mkfifo(lock.c_str(), 0644), 0); },
     [](const fs::path& lock) { fs::remove(lock); }},
    {"ReadOnlyDirectory",
     [](const fs::path& lock, const fs::path&) {
       fs::permissions(lock.parent_path(), fs::perms::owner_write, fs::perm_options::remove);
     },
     [](const fs::path& lock) {
       fs::permissions(lock.parent_path(), fs::perms::owner_write, fs::perm_options::add);
     }},
};

// A paused node; the lock file is taken away and something else put in its
// place: the run stops at once with LCK, every file under the root stays as
// it was, and once the lock can be taken again the node goes on where it
// stopped.
TEST_P(Lock, NoLockNoRun) {
  const LockCase& c = GetParam();
  fs::path lock = root_ / "OLBEK/DATA/CPT/S.lock";
  fs::path outside = scratch_ / "outside.txt";
  WriteFile(outside, "outside\n");
  std::string lines;
  for (int t = 1; t <= 6; ++t) lines += std::to_string(t) + " " + std::to_string(100 + t) + "\n";
  WriteFile(Input(), lines);
  ASSERT_EQ(Run("0", "3", "1").status, 0);
  fs::remove(lock);
  c.place(lock, outside);
  if (std::string(c.name) == "ReadOnlyDirectory" &&
      ::access(lock.parent_path().c_str(), W_OK) == 0) {
    c.clear(lock);
    GTEST_SKIP() << "this user (root) may write into a read-only directory";
  }
  ExpectNoRun("3", "0");
  EXPECT_EQ(ReadFile(outside), "outside\n");
  c.clear(lock);
  RunResult again = Run("0", "3", "0");
  EXPECT_EQ(again.status, 0) << again.out;
  EXPECT_EQ(RowTimes(Output()), TimeRange(1, 6));
}

INSTANTIATE_TEST_SUITE_P(Cases, Lock, ::testing::ValuesIn(kLockCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Without its checkpoint directory a system has no lock: the run stops
// before it reads its definitions and creates nothing.
TEST_F(Refused, NoCheckpointDirectoryNoRun) {
  WriteFile(Input(), "1 101\n2 102\n");
  fs::remove_all(root_ / "OLBEK/DATA/CPT");
  ExpectNoRun("0", "1");
}

// ---- Inputs changed below the position: the ledger's print -----------------------

// Lines t = from..to of 12 bytes each, "ttttt vvvvv", v = base + t.
std::string Fixed(int from, int to, int base) {
  std::string text;
  char line[32];
  for (int t = from; t <= to; ++t) {
    std::snprintf(line, sizeof line, "%05d %05d\n", t, base + t);
    text += line;
  }
  return text;
}

// The ledger with every print dropped, as an earlier version wrote it.
void DropPrints(const fs::path& ledger) {
  std::istringstream in(ReadFile(ledger));
  std::string line, text;
  while (std::getline(in, line)) {
    size_t second = line.find(',', line.find(',') + 1);
    text += line.substr(0, second) + "\n";
  }
  WriteFile(ledger, text);
}

const std::string kChanged =
    " E08MN4: Input data set changed below its checkpoint position: @/OLBEK/DATA/DINP/A.txt\n"
    " W04MN4: ERROR set for node: ND_1_PW_S.cpt\n";

struct PrintCase {
  const char* name;
  // Changes the input (and the ledger) after a first run paused the node
  // after line 500, at byte 6,000: beyond the 4,096 bytes of each hash.
  std::function<void(const fs::path& input, const fs::path& ledger)> change;
  int status;
  std::string expect;  // in the console; "@" the root
  int rows;            // rows 1..rows, once each, after both runs
};

class Prints : public Refused, public ::testing::WithParamInterface<PrintCase> {};

const PrintCase kPrintCases[] = {
    {"SameFileAppended",
     [](const fs::path& in, const fs::path&) {
       WriteFile(in, ReadFile(in) + Fixed(801, 900, 100));
     },
     0, " I00MN3: Activated node: ND_1_DW_S.cpt\n", 900},
    // Another unit's longer input in its place: byte 6,000 starts a line there too.
    {"RotatedAlignedAtALineEnd",
     [](const fs::path& in, const fs::path&) { WriteFile(in, Fixed(1, 1200, 50000)); }, 8, kChanged,
     500},
    // The first 4,096 bytes the same, the last ones before the position not.
    {"TruncatedAndRegrown",
     [](const fs::path& in, const fs::path&) {
       WriteFile(in, Fixed(1, 400, 100));
       WriteFile(in, ReadFile(in) + Fixed(401, 900, 7000));
     },
     8, kChanged, 500},
    // The last 4,096 bytes before the position the same, the first line not.
    {"ChangedAtTheStart",
     [](const fs::path& in, const fs::path&) {
       WriteFile(in, Fixed(1, 1, 900) + Fixed(2, 900, 100));
     },
     8, kChanged, 500},
    // A ledger without prints is read: the position must start a line.
    {"OldLedgerAppended",
     [](const fs::path& in, const fs::path& ledger) {
       DropPrints(ledger);
       WriteFile(in, ReadFile(in) + Fixed(801, 900, 100));
     },
     0, " I00MN3: Activated node: ND_1_DW_S.cpt\n", 900},
    {"OldLedgerReplacedOffALineStart",
     [](const fs::path& in, const fs::path& ledger) {
       DropPrints(ledger);
       WriteFile(in, "0" + Fixed(1, 900, 100));
     },
     8, kChanged, 500},
};

TEST_P(Prints, AContinuedNodeReadsOnlyTheInputItsPositionBelongsTo) {
  const PrintCase& c = GetParam();
  WriteFile(Input(), Fixed(1, 800, 100));
  RunResult first = Run("0", "500", "1");
  ASSERT_EQ(first.status, 0) << first.out;
  c.change(Input(), root_ / "OLBEK/DATA/CPT/S.ledger");
  RunResult second = Run("0", "500", "0");
  EXPECT_EQ(second.status, c.status) << second.out;
  EXPECT_NE(second.out.find(At(c.expect)), std::string::npos) << second.out;
  EXPECT_EQ(RowTimes(Output()), TimeRange(1, c.rows));
}

INSTANTIATE_TEST_SUITE_P(Cases, Prints, ::testing::ValuesIn(kPrintCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The print's hash, written out from its description: little-endian words
// of eight bytes folded in by xor, multiply and shift, the last bytes one
// by one, a final mix.
uint64_t PrintHash(const std::string& bytes) {
  const uint64_t m = 0x9e3779b97f4a7c15ull;
  uint64_t h = 0xcbf29ce484222325ull ^ bytes.size();
  size_t whole = bytes.size() / 8 * 8;
  for (size_t i = 0; i < whole; i += 8) {
    uint64_t word = 0;
    for (size_t b = 0; b < 8; ++b)
      word |= uint64_t{static_cast<unsigned char>(bytes[i + b])} << (8 * b);
    h = (h ^ word) * m;
    h ^= h >> 32;
  }
  for (size_t i = whole; i < bytes.size(); ++i) h = (h ^ static_cast<unsigned char>(bytes[i])) * m;
  h = (h ^ (h >> 33)) * 0xff51afd7ed558ccdull;
  return h ^ (h >> 33);
}

// The ledger line of a paused node: its output length, its input position,
// and the hashes of the input's first 4,096 bytes and of the 4,096 before the
// position; a fresh start's position 0 hashes nothing.
TEST_F(Refused, LedgerKeepsThePrintOfTheInputAtTheCommittedPosition) {
  std::string input = Fixed(1, 800, 100);
  WriteFile(Input(), input);
  ASSERT_EQ(Run("0", "500", "1").status, 0);
  char expected[128];
  std::snprintf(
      expected, sizeof expected, "1,%ju,6000,%016" PRIx64 ",%016" PRIx64 "\n",
      static_cast<uintmax_t>(fs::file_size(root_ / "OLBEK/DATA/DOUT/ND_1_DW_S_A_OUT.csv")),
      PrintHash(input.substr(0, 4096)), PrintHash(input.substr(6000 - 4096, 4096)));
  std::string ledger = ReadFile(root_ / "OLBEK/DATA/CPT/S.ledger");
  EXPECT_EQ(ledger.substr(ledger.find('\n') + 1), expected);
  WriteFile(Input(), "");
  ASSERT_EQ(Run("0", "0", "1").status, 4);
  ledger = ReadFile(root_ / "OLBEK/DATA/CPT/S.ledger");
  std::snprintf(
      expected, sizeof expected, "1,%ju,0,%016" PRIx64 ",%016" PRIx64 "\n",
      static_cast<uintmax_t>(fs::file_size(root_ / "OLBEK/DATA/DOUT/ND_1_DW_S_A_OUT.csv")),
      PrintHash(""), PrintHash(""));
  EXPECT_EQ(ledger.substr(ledger.find('\n') + 1), expected);
}

}  // namespace
}  // namespace olbek::e2e
