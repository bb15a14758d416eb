// End-to-end test of `olbek init`: the layout it makes is enough for a
// UD_OLBEK run, parts already there are reported and left alone, and a root
// it cannot use or complete fails with the path named.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using olbek::testing::ReadFile;
using olbek::testing::TempRoot;
using olbek::testing::WriteFile;

// Runs `olbek init` as a shell command on scratch roots and checks its status, its report and the
// directories it leaves. RunCommand quotes the arguments and captures both streams, LineFor picks
// one directory's line out of the report, and the tests loop over this list of paths relative to
// the root. Captured output goes to a scratch directory separate from the root, so it cannot
// disturb what is being checked.
const char* const kLayout[] = {"OLBEK/DEFS/SDEF", "OLBEK/DEFS/NDEF", "OLBEK/DATA/DINP",
                               "OLBEK/DATA/DOUT", "OLBEK/DATA/CPT",  "OLBEK/DATA/LOG"};

struct Result {
  // Stays -1 unless the command exited normally, so it cannot be mistaken for an exit status.
  int status = -1;
  std::string out, err;
};

std::string Quote(const std::string& arg) {
  std::string q = "'";
  for (char c : arg) {
    if (c == '\'') {
      // A single quote cannot appear inside single quotes, so the string is closed, an escaped
      // quote added and the string opened again: a'b becomes 'a'\''b'.
      q.append("'\\''");
    } else {
      q.push_back(c);
    }
  }
  q.push_back('\'');
  return q;
}

// Runs `program args...` with its output streams captured in `scratch`.
Result RunCommand(const std::string& program, const std::vector<std::string>& args,
                  const fs::path& scratch) {
  // Both names are fixed, so a later run with the same scratch directory overwrites them; the text
  // is read into the Result before returning.
  fs::path out = scratch / "stdout", err = scratch / "stderr";
  std::string cmd = Quote(program);
  for (const auto& a : args) cmd.append(" ").append(Quote(a));
  cmd.append(" >").append(Quote(out.string()));
  cmd.append(" 2>").append(Quote(err.string()));
  // A command that reads its input meets end of file instead of waiting on the terminal.
  cmd.append(" </dev/null");
  int raw = std::system(cmd.c_str());
  Result r;
  // std::system returns a wait status, not the exit code, so it has to be decoded first.
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = ReadFile(out);
  r.err = ReadFile(err);
  return r;
}

// The line `olbek init` printed for one part of the layout ("" when none).
std::string LineFor(const std::string& out, const fs::path& dir) {
  // The blanks in front and the newline behind make the whole path match, so a directory is not
  // confused with one below it.
  std::string tail = "  " + dir.string() + "\n";
  size_t at = out.find(tail);
  if (at == std::string::npos) return "";
  // Searches backwards for the newline that ends the previous line; there is none when the match
  // is on the first line.
  size_t begin = out.rfind('\n', at);
  begin = begin == std::string::npos ? 0 : begin + 1;
  // The length leaves out the final newline. For "created  /r/x" at the start of the output, at is
  // 7 and the tail has 7 characters, giving 7 + 7 - 1 - 0 = 13.
  return out.substr(begin, at + tail.size() - 1 - begin);
}

TEST(OlbekInit, FreshRootIsEnoughForARunWithItsLog) {
  TempRoot scratch, base;
  // Not created here, so init has to make the root as well as the parts below it.
  fs::path root = base / "plant";
  Result init = RunCommand(OLBEK_TOOL, {"init", root.string()}, scratch.path());
  ASSERT_EQ(init.status, 0) << init.err;
  for (const char* part : kLayout) {
    EXPECT_TRUE(fs::is_directory(root / part)) << part;
    EXPECT_EQ(LineFor(init.out, root / part), "created  " + (root / part).string()) << init.out;
  }
  // One node of three pairs, run with the run log and the console (LOG 2):
  // nothing may be missing, the log included.
  WriteFile(root / "OLBEK/DEFS/SDEF/PLANT.txt", "NDNUMID = 1 ;\nNDFNAME = PUMP.txt ;\nENDDEF\n");
  // The three files form a chain: the SDEF names PUMP.txt, and its INFILE names the PUMP input
  // written next. A name changed in one must be changed in the others.
  WriteFile(root / "OLBEK/DEFS/NDEF/PUMP.txt", "INFILE = PUMP ;\nENDDEF\n");
  WriteFile(root / "OLBEK/DATA/DINP/PUMP.txt", "1 1.0\n2 1.0\n3 1.0\n");
  Result run = RunCommand(OLBEK_PROGRAM, {"PLANT", "2", "0", "1", root.string()}, scratch.path());
  EXPECT_EQ(run.status, 0) << run.out;
  std::string log = ReadFile(root / "OLBEK/DATA/LOG/UD_OLBEK_LOG_PLANT.txt");
  EXPECT_NE(log.find("MN9: UD_OLBEK program is ended"), std::string::npos) << log;
  std::string rows = ReadFile(root / "OLBEK/DATA/DOUT/ND_1_DW_PLANT_PUMP_OUT.csv");
  EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 4) << rows;  // header and 3 rows
}

TEST(OlbekInit, ReportsPartsThatExistAndKeepsTheirFiles) {
  TempRoot scratch, root;
  // Writing these files also creates their directories, which is why CPT and SDEF are expected to
  // be reported as existing.
  WriteFile(root / "OLBEK/DATA/CPT/PLANT.cpt", "1,PUMP\n");
  WriteFile(root / "OLBEK/DEFS/SDEF/PLANT.txt", "NDNUMID = 1 ;\n");
  Result init = RunCommand(OLBEK_TOOL, {"init", root.str()}, scratch.path());
  ASSERT_EQ(init.status, 0) << init.err;
  for (const char* part : kLayout) {
    std::string p = part;
    bool existed = p == "OLBEK/DATA/CPT" || p == "OLBEK/DEFS/SDEF";
    EXPECT_EQ(LineFor(init.out, root / part),
              std::string(existed ? "exists   " : "created  ") + (root / part).string())
        << init.out;
  }
  EXPECT_EQ(ReadFile(root / "OLBEK/DATA/CPT/PLANT.cpt"), "1,PUMP\n");
  EXPECT_EQ(ReadFile(root / "OLBEK/DEFS/SDEF/PLANT.txt"), "NDNUMID = 1 ;\n");
  // A second init finds everything in place.
  Result again = RunCommand(OLBEK_TOOL, {"init", root.str()}, scratch.path());
  ASSERT_EQ(again.status, 0) << again.err;
  // Looks through the whole report, so a single part made anew would fail the test.
  EXPECT_EQ(again.out.find("created"), std::string::npos) << again.out;
}

TEST(OlbekInit, FailsWithThePathWhenAPartCannotBeMade) {
  TempRoot scratch, root;
  // With a file in the place of OLBEK/DATA, none of the directories below it can be made. DINP is
  // the first of them in layout order, so it is the path the message must name.
  WriteFile(root / "OLBEK/DATA", "a file where a directory belongs\n");
  Result init = RunCommand(OLBEK_TOOL, {"init", root.str()}, scratch.path());
  EXPECT_EQ(init.status, 1);
  EXPECT_NE(init.err.find((root / "OLBEK/DATA/DINP").string()), std::string::npos) << init.err;
  EXPECT_EQ(ReadFile(root / "OLBEK/DATA"), "a file where a directory belongs\n");
}

TEST(OlbekInit, RefusesARootTheProgramCannotUse) {
  TempRoot scratch, base;
  // One root for each kind of refused character: a comma, and a tab as the control character.
  for (const std::string& bad : {(base / "a,b").string(), (base / "a\tb").string()}) {
    Result init = RunCommand(OLBEK_TOOL, {"init", bad}, scratch.path());
    EXPECT_EQ(init.status, 1) << bad;
    EXPECT_NE(init.err.find("comma or a control character"), std::string::npos) << init.err;
    // The refusal has to come before the first directory is made.
    EXPECT_FALSE(fs::exists(bad)) << bad;
  }
}

TEST(OlbekInit, NeedsARoot) {
  TempRoot scratch;
  Result init = RunCommand(OLBEK_TOOL, {"init"}, scratch.path());
  // Accepts whichever nonzero status; the command line tests hold this same call to exactly 2.
  EXPECT_NE(init.status, 0);
  EXPECT_NE(init.err.find("ROOT"), std::string::npos) << init.err;
}

}  // namespace
