// Definitions and workspace build: the tokenizer, SDEF names and files, NDEF
// lines and files, the build of every node, and the PW checkpoint read-back.
#include "defs/defs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "checkpoint/checkpoint.h"
#include "driver/driver.h"
#include "run_fixture.h"
#include "test_util.h"

namespace olbek::defs {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- tokenizer

struct TokenCase {
  // The raw line with its terminator, which matters because a value that no blank or semicolon
  // closes keeps it: "FDNM = 5.0\n" gives "5.0\n".
  std::string line;
  std::string key;
  std::string value;
};

// The cases pin PSNDEF's uneven edges. A leading blank loses the keyword while a leading tab does
// not, and words between the keyword and the equals sign are dropped. A percent sign at the start
// of the value begins a comment, but inside it, as in 50%, it is kept. A quoted value keeps
// blanks, tabs and semicolons, and text right behind the closing quote is joined on until the next
// blank, so 'a b'cd ef gives a bcd.
TEST(PSNDEF, SplitsKeywordAndValue) {
  // Only the first 128 characters of a line count. "K = " takes 4 of them, so 200 x's come back as
  // 124, and an equals sign behind 130 blanks is not seen at all. The case with an embedded NUL
  // passes its length of 12 explicitly, because a plain literal would end at the NUL.
  const std::vector<TokenCase> cases = {
      {"NDNUMID = 3 ;\n", "NDNUMID", "3"},
      {"NDNUMID=3;\n", "NDNUMID", "3"},
      {"FDNM = 5.0\n", "FDNM", "5.0\n"},
      {"%NDNUMID = 3 ;\n", "", ""},
      {"\n", "", ""},
      {"\t %x = 1\n", "", ""},
      {"\tKEY = 1;\n", "KEY", "1"},
      {"  KEY = v ;\n", "", "v"},
      {"= val ;\n", "", "val"},
      {"KEY some words = value ;\n", "KEY", "value"},
      {"KEY 'q' % w = value ;\n", "KEY", "value"},
      {"KEY\n", "KEY", ""},
      {"KEY%x = 1\n", "KEY", ""},
      {"KEY = % note\n", "KEY", ""},
      {"KEY = 50% ;\n", "KEY", "50%"},
      {"KEY = 'a b;c' ;\n", "KEY", "a b;c"},
      {"KEY = 'a b'cd ef\n", "KEY", "a bcd"},
      {"KEY = ab'cd ;\n", "KEY", "ab'"},
      {"KEY = a\tb ;\n", "KEY", "a"},
      {"KEY = 'a\tb' ;\n", "KEY", "a\tb"},
      {"KEY = '' ;\n", "KEY", ""},
      {"KEY = ''abc ;\n", "KEY", "abc"},
      {"KEY = 'open to the end\n", "KEY", "open to the end\n"},
      {"KEY;x = 1 ;\n", "KEY;x", "1"},
      {"KEY\t=\t7\n", "KEY", "7\n"},
      {"KEY = 7", "KEY", "7"},
      {std::string("KEY = a\0b ;\n", 12), "KEY", "a"},
      {"K = " + std::string(200, 'x') + "\n", "K", std::string(124, 'x')},
      {std::string(130, ' ') + "= 1\n", "", ""},
  };
  for (const TokenCase& c : cases) {
    KS ks;
    ks.KSLINE = c.line;
    // Input and output are the same object, so PSNDEF has to cope with aliasing. The check on
    // KSLINE below makes sure that the source line survives this.
    PSNDEF(ks, &ks);
    EXPECT_EQ(ks.KSKEY, c.key) << "line: " << c.line;
    EXPECT_EQ(ks.KSVAL, c.value) << "line: " << c.line;
    EXPECT_EQ(ks.KSLINE, c.line);
  }
}

// ---------------------------------------------------------------- fixture

// A root directory with the OLBEK tree, and a context as start-up leaves it
// (console messages captured in a temporary file).
class RootTest : public ::testing::Test {
 protected:
  // The directory tree has to exist before Start creates the run, and before a test puts files
  // into it.
  void SetUp() override {
    tmp_.MakeLayout();
    Start("DEMO1", "1");
  }

  // Replaces the current run by a new one on the same directory tree, so files persist between
  // calls but the context does not. Table-driven tests call it for each case, which also gives
  // them an empty console.
  void Start(std::string sdef, const char* build) {
    sdef_ = std::move(sdef);
    // What the run before this one staged takes effect as its run ends.
    if (ctx_) checkpoint::CommitStaged(*ctx_);
    // The name is kept in a member first, so it has the lifetime of the fixture and not that of
    // the parameter. The new run is constructed before the assignment destroys the old one.
    run_ =
        std::make_unique<olbek::testing::CapturedRun>(driver::Args{sdef_, "0", "0", build, root_});
    // Borrowed from run_ and renewed by each Start. A reference or pointer into the earlier
    // context dangles after that call, so tests copy what they still need.
    ctx_ = &run_->ctx();
  }

  std::string Console() { return run_->Logged(); }

  std::string Path(const std::string& rel) const { return root_ + "/OLBEK/" + rel; }
  // The stream is a temporary, so it is flushed and closed at the end of the statement and the
  // code under test can read the file at once. Binary mode keeps "\r\n" as written.
  void Put(const std::string& rel, const std::string& text) {
    std::ofstream(Path(rel), std::ios::binary) << text;
  }
  // Takes a full path, unlike Get. Staged checkpoints are committed first, so a false result means
  // that the run did not even stage the file.
  bool Exists(const std::string& path) {
    checkpoint::CommitStaged(*ctx_);
    return fs::exists(path);
  }
  // A file as the run leaves it: once the checkpoints staged so far took effect.
  std::optional<std::string> Get(const std::string& rel) {
    checkpoint::CommitStaged(*ctx_);
    std::ifstream in(Path(rel), std::ios::binary);
    // An absent file gives nullopt and an empty one gives an empty string; tests rely on telling
    // the two apart.
    if (!in) return std::nullopt;
    std::stringstream s;
    // Inserting an empty buffer sets the fail bit of s, but s.str() still returns an empty string,
    // so an empty file needs no special case.
    s << in.rdbuf();
    return s.str();
  }

  // BUILDFN and CBSDEF as loading runs them.
  int LoadSdef() {
    // The paths come first, since CBSDEF finds the SDEF and its checkpoint through the names that
    // BUILDFN puts in pw.
    BUILDFN(*ctx_, &ctx_->pw);
    if (StopsRun(checkpoint::OpenSystem(*ctx_, ctx_->pw))) return kSevere;
    SdefBuild build;
    int rc = CBSDEF(*ctx_, &ctx_->pw, &ctx_->ks, &build);
    // Build kinds and stop codes share one int. Kinds run from 0 to 3 in these tests and a failed
    // load gives 12, so the ranges do not overlap.
    return StopsRun(rc) ? rc : static_cast<int>(build);
  }
  // Builds node k as the driver does, from its slot and the template.
  int BuildNode(int k, const PW& mpw) {
    ctx_->MPW = mpw;
    // Only the first slot is seeded here. A later node starts from what its slot already holds,
    // which is why BuildAll goes through the nodes in order.
    if (k == 1) ctx_->nodes[0].pw = mpw;
    return driver::BuildNode(*ctx_, k);
  }
  // Loads the SDEF and builds its nodes until the first result above 8.
  int BuildAll() {
    int rc = LoadSdef();
    // Build kinds 0 to 3 must not end the build, so only a result of 12 or more does.
    if (rc > 11) return rc;
    // The template is a copy taken right after loading, so changes that a node's build makes to
    // ctx_->pw do not reach the template of the next node.
    PW mpw = ctx_->pw;
    for (int k = 1; k <= ctx_->SNN; ++k) {
      rc = BuildNode(k, mpw);
      // A result of 8 costs only that node and the loop goes on. The caller gets the result of the
      // last node built, so an 8 in the middle is hidden by a later 0; tests look at PSTATE or the
      // console for it.
      if (rc > 8) return rc;
    }
    return rc;
  }

  olbek::testing::TempRoot tmp_;
  const std::string root_ = tmp_.str();
  std::string sdef_;
  std::unique_ptr<olbek::testing::CapturedRun> run_;
  Context* ctx_ = nullptr;
};

// ---------------------------------------------------------------- BUILDFN

struct NameCase {
  std::string arg;
  std::string name;  // empty: no name left
  // True when the argument was empty and the default name was used, which is the one case here
  // that logs a message.
  bool warned;
};

// The directory part goes first, up to the last slash or backslash, so the dot in
// C:\my.defs\PLANT7 is not taken for an extension. Leading dots go next and the extension last:
// "dir\.txt" becomes ".txt", then "txt", and nothing is left to cut. A name of dots only stays as
// it is.
TEST_F(RootTest, BuildfnCleansTheNameAndDerivesThePaths) {
  const std::vector<NameCase> cases = {
      {"", "DEMO1", true},
      {"PLANT7", "PLANT7", false},
      {"C:\\defs\\PLANT7.txt", "PLANT7", false},
      {"C:\\my.defs\\PLANT7", "PLANT7", false},
      {"/home/j.doe/PLANT7.txt", "PLANT7", false},
      {".hidden.txt", "hidden", false},
      {"..PLANT7.txt", "PLANT7", false},
      {"...", "...", false},
      {"dir/", "", false},
      {"dir\\.txt", "txt", false},
  };
  for (const NameCase& c : cases) {
    Start(c.arg, "1");
    // A copy to compare with, since an argument that leaves no name must not touch the names
    // already in pw.
    PW before = ctx_->pw;
    int rc = BUILDFN(*ctx_, &ctx_->pw);
    const PW& pw = ctx_->pw;
    if (c.name.empty()) {
      EXPECT_EQ(rc, kNoName) << c.arg;
      EXPECT_EQ(pw.SDEFNAM, before.SDEFNAM);
      EXPECT_EQ(pw.SDEFDS, before.SDEFDS);
      EXPECT_EQ(Console(), "");
      continue;
    }
    EXPECT_EQ(rc, 0) << c.arg;
    EXPECT_EQ(pw.SDEFNAM, c.name) << c.arg;
    EXPECT_EQ(pw.SDEFDS, Path("DEFS/SDEF/" + c.name + ".txt"));
    EXPECT_EQ(pw.SDEFCPT, Path("DATA/CPT/" + c.name + ".cpt"));
    EXPECT_EQ(pw.MLOGDS, Path("DATA/LOG/UD_OLBEK_LOG_" + c.name + ".txt"));
    EXPECT_EQ(ctx_->CMLOGDS, pw.MLOGDS);
    EXPECT_EQ(Console(),
              c.warned ? " W04BFN: DEMO1, the default, is used for SDEF filename\n" : "");
  }
}

// ---------------------------------------------------------------- SDEF

struct SdefCase {
  std::string name;
  std::string sdef;
  // Zero stands for success here, although LoadSdef then returns 3; the check in the loop
  // translates it.
  int rc;
  std::optional<std::string> cpt;  // content after the call; nullopt: absent
  // The number of NDNUMID lines accepted, which can differ from the number of checkpoint lines.
  int snn;
  std::string message;  // expected in the console; {SDEF} is the SDEF path
};

TEST_F(RootTest, BldsdefWritesOneCheckpointLinePerNode) {
  std::string twenty_five;
  for (int i = 1; i <= 25; ++i) {
    // The ids differ so that the duplicate check does not fire before the limit is reached. The
    // shared name N is fine, because names may repeat.
    twenty_five += "NDNUMID = " + std::to_string(i) + " ;\nNDFNAME = N ;\n";
  }
  const std::string kSd3 = " S12SD3: Invalid/missing keyword: ";
  const std::vector<SdefCase> cases = {
      {"two nodes, comments, lines after ENDDEF",
       "% system\nNDNUMID = 1 ;\n%c\nNDFNAME = NODE1.txt ;\nNDNUMID = 2 ;\n"
       "NDFNAME = NODE2 ;\nENDDEF\nNOT A KEYWORD\n",
       0, "1,NODE1\n2,NODE2\n", 2, ""},
      {"values ended by the line end", "NDNUMID = 3\nNDFNAME = NODE3.txt\nNDFNAME = NODE4\n", 0,
       "3,NODE3\n3,NODE4\n", 1, ""},
      {"two ids one name", "NDNUMID = 1 ;\nNDNUMID = 2 ;\nNDFNAME = N ;\nENDDEF\n", 0, "2,N\n", 2,
       ""},
      {"leading dots of the name", "NDNUMID = 1 ;\nNDFNAME = ..N.txt ;\n", 0, "1,N\n", 1, ""},
      {"long line read whole once",
       "NDNUMID = 1 ;" + std::string(600, ' ') + "NDFNAME = X ;\nNDFNAME = N ;\n", 0, "1,N\n", 1,
       ""},
      {"blank line", "NDNUMID = 1 ;\n\nNDFNAME = N ;\n", 12, std::nullopt, 0,
       kSd3 + " in {SDEF}\n I00SD3: UD_OLBEK program is ended\n"},
      {"indented comment", " % note\n", 12, std::nullopt, 0, kSd3 + " in {SDEF}\n"},
      {"unknown keyword", "NDNUMIDX = 1 ;\n", 12, std::nullopt, 0, kSd3 + "NDNUMIDX in {SDEF}\n"},
      {"no NDNUMID", "% only\nENDDEF\n", 12, std::nullopt, 0,
       " S12SD4: No node definition in: {SDEF}\n I00SD4: UD_OLBEK program is ended\n"},
      {"empty file", "", 12, std::nullopt, 0, " S12SD4: No node definition in: {SDEF}\n"},
      {"id too long", "NDNUMID = 12345678 ;\n", 12, std::nullopt, 0, kSd3 + "NDNUMID in {SDEF}\n"},
      {"id with a slash", "NDNUMID = a/b ;\n", 12, std::nullopt, 0, kSd3 + "NDNUMID in {SDEF}\n"},
      {"id with a comma", "NDNUMID = 1,2 ;\n", 12, std::nullopt, 0, kSd3 + "NDNUMID in {SDEF}\n"},
      {"empty id", "NDNUMID = ;\n", 12, std::nullopt, 0, kSd3 + "NDNUMID in {SDEF}\n"},
      {"duplicate id", "NDNUMID = 1 ;\nNDFNAME = A ;\nNDNUMID = 1 ;\n", 12, std::nullopt, 0,
       kSd3 + "NDNUMID in {SDEF}\n"},
      {"name before any id", "NDFNAME = A ;\nNDNUMID = 1 ;\n", 12, std::nullopt, 0,
       kSd3 + "NDFNAME in {SDEF}\n"},
      {"name of dots only", "NDNUMID = 1 ;\nNDFNAME = ... ;\n", 12, std::nullopt, 0,
       kSd3 + "NDFNAME in {SDEF}\n"},
      {"name with a backslash", "NDNUMID = 1 ;\nNDFNAME = a\\b ;\n", 12, std::nullopt, 0,
       kSd3 + "NDFNAME in {SDEF}\n"},
      {"25th node", twenty_five, 12, std::nullopt, 0,
       " S12SD5: Too many node definitions in: {SDEF}\n I00SD5: UD_OLBEK program is ended\n"},
  };
  for (const SdefCase& c : cases) {
    Start("DEMO1", "1");
    // This has to follow Start, which commits what the previous case staged and could bring the
    // file back. With the checkpoint gone and build mode on, a good load returns 3.
    fs::remove(Path("DATA/CPT/DEMO1.cpt"));
    Put("DEFS/SDEF/DEMO1.txt", c.sdef);
    int rc = LoadSdef();
    EXPECT_EQ(rc, c.rc == 0 ? 3 : c.rc) << c.name;
    EXPECT_EQ(Get("DATA/CPT/DEMO1.cpt"), c.cpt) << c.name;
    EXPECT_EQ(ctx_->SNN, c.snn) << c.name;
    EXPECT_EQ(ctx_->pw.PSTATE, c.rc == 0 ? NEW : ERROR) << c.name;
    std::string message = c.message;
    // Each message holds the placeholder at most once, so one replacement is enough; 6 is the
    // length of {SDEF}.
    if (size_t at = message.find("{SDEF}"); at != std::string::npos) {
      message.replace(at, 6, Path("DEFS/SDEF/DEMO1.txt"));
    }
    EXPECT_NE(Console().find(message), std::string::npos) << c.name << "\n" << Console();
    // Temporary files are looked for only after the commit, when no staged file has a reason to be
    // left under its .tmp name.
    checkpoint::CommitStaged(*ctx_);
    for (const auto& e : fs::directory_iterator(Path("DATA/CPT"))) {
      EXPECT_NE(e.path().extension(), ".tmp") << c.name << ": " << e.path();
    }
  }
}

// The bad keyword comes after a complete node, so a new line was already available when the load
// failed. Get commits before it reads, which shows that the partial checkpoint was not staged
// either.
TEST_F(RootTest, BldsdefKeepsTheOldCheckpointAfterAFailure) {
  Put("DATA/CPT/DEMO1.cpt", "1,OLD\n");
  Put("DEFS/SDEF/DEMO1.txt", "NDNUMID = 1 ;\nNDFNAME = NEW ;\nBAD = 1 ;\n");
  EXPECT_EQ(LoadSdef(), 12);
  EXPECT_EQ(Get("DATA/CPT/DEMO1.cpt"), "1,OLD\n");
}

TEST_F(RootTest, BldsdefReportsAMissingSdef) {
  EXPECT_EQ(LoadSdef(), 12);
  EXPECT_EQ(Console(), " S12SD1: Unable to open: " + Path("DEFS/SDEF/DEMO1.txt") +
                           "\n I00SD1: UD_OLBEK program is ended\n");
}

// The result combines two conditions: 2 for an absent checkpoint plus 1 for build mode. An absent
// checkpoint in build mode gives 2 + 1 = 3, and an existing one in run mode gives 0, the one
// combination that keeps the old file.
struct CbsdefCase {
  bool exists;
  const char* build;
  int rc;
  bool rebuilt;
};

TEST_F(RootTest, CbsdefBuildsUnlessACheckpointExistsInRunMode) {
  const std::vector<CbsdefCase> cases = {
      {true, "0", 0, false}, {true, "1", 1, true}, {false, "0", 2, true}, {false, "1", 3, true}};
  for (const CbsdefCase& c : cases) {
    Start("DEMO1", c.build);
    Put("DEFS/SDEF/DEMO1.txt", "NDNUMID = 1 ;\nNDFNAME = NEW ;\n");
    fs::remove(Path("DATA/CPT/DEMO1.cpt"));
    if (c.exists) Put("DATA/CPT/DEMO1.cpt", "1,OLD\n");
    EXPECT_EQ(LoadSdef(), c.rc);
    EXPECT_EQ(Get("DATA/CPT/DEMO1.cpt"), c.rebuilt ? "1,NEW\n" : "1,OLD\n");
    // When the old checkpoint is kept the SDEF is not read, so SNN stays 0. The node count then
    // has to come from a node's PW checkpoint, as the read-back tests below show.
    EXPECT_EQ(ctx_->SNN, c.rebuilt ? 1 : 0);
    EXPECT_EQ(Console(), c.rc == 1 ? " I00CBS: Replacing SDEF: DEMO1\n" : "");
  }
}

// ---------------------------------------------------------------- NDEF lines

struct NdefLineCase {
  std::string line;
  int rc;
  std::string message;  // the level-12 line, empty when none
  // Null where the result and the message say enough.
  std::function<void(const DW&, const AW&)> check;
};

// A number may hold digits and one dot, with a line end tolerated; signs, exponents and embedded
// text give 12. FDZ = 5 kg passes because PSNDEF already cut the value at the blank, whereas the
// quoted form arrives whole and fails. An empty value counts as 0. Integer fields drop the
// fraction, 3.7 to 3, and too large a number saturates at INT_MAX.
TEST_F(RootTest, SetndvalAppliesOneLine) {
  const std::string kVal1 = " S12VAL1: Invalid/missing keyword: ";
  // The -1.0 case shows that a rejected number may already be stored, so a caller must not use aw
  // after a 12. For text values, a slash, a comma, a tab or an empty string is refused. The line
  // end does not count towards the length: OUTTYPE takes the seven characters of .123456, while
  // INTYPE refuses the eight of .abcdefg.
  const std::vector<NdefLineCase> cases = {
      {"FDNM = 7.5\n", 0, "", [](const DW&, const AW& aw) { EXPECT_EQ(aw.FDNM, 7.5); }},
      {"FDZ = -1.0 ;\n", 12, " S12VAL2: Invalid keyword number: FDZ = -1.0\n",
       [](const DW&, const AW& aw) { EXPECT_EQ(aw.FDZ, -1.0); }},
      {"FDZ = 1e3 ;\n", 12, " S12VAL2: Invalid keyword number: FDZ = 1e3\n", nullptr},
      {"FDZ = 1.2.3 ;\n", 12, " S12VAL2: Invalid keyword number: FDZ = 1.2.3\n", nullptr},
      {"FDZ = '5 kg' ;\n", 12, " S12VAL2: Invalid keyword number: FDZ = 5 kg\n", nullptr},
      {"FDZ = 5 kg\n", 0, "", [](const DW&, const AW& aw) { EXPECT_EQ(aw.FDZ, 5.0); }},
      {"FDZ = ;\n", 0, "", [](const DW&, const AW& aw) { EXPECT_EQ(aw.FDZ, 0.0); }},
      {"FDC = .5\n", 0, "", [](const DW&, const AW& aw) { EXPECT_EQ(aw.FDC, 0.5); }},
      {"PIFFSMOD = 3.7 ;\n", 0, "", [](const DW&, const AW& aw) { EXPECT_EQ(aw.PIFFSMOD, 3); }},
      {"PIFFSMOD = 99999999999 ;\n", 0, "",
       [](const DW&, const AW& aw) { EXPECT_EQ(aw.PIFFSMOD, INT_MAX); }},
      {"FDCPTS = 12.9 ;\n", 0, "", [](const DW&, const AW& aw) { EXPECT_EQ(aw.FDCPTS, 12); }},
      {"FDPTS = 4\n", 0, "", [](const DW&, const AW& aw) { EXPECT_EQ(aw.FDPTS, 4); }},
      {"PLSTATE = 1 ;\n", 0, "", [](const DW&, const AW& aw) { EXPECT_EQ(aw.PLSTAT, 1); }},
      {"PITTFF = 350\n", 0, "", [](const DW&, const AW& aw) { EXPECT_EQ(aw.PITTFF, 350.0); }},
      {"FFPFAIL = 80\n", 0, "", [](const DW&, const AW& aw) { EXPECT_EQ(aw.FFPFAIL, 80.0); }},
      {"FDNMX = 1 ;\n", 12, kVal1 + "FDNMX for DW or AW definition\n", nullptr},
      {"fdnm = 1 ;\n", 12, kVal1 + "fdnm for DW or AW definition\n", nullptr},
      {"   \n", 12, kVal1 + " for DW or AW definition\n", nullptr},
      {"ENDDEF\n", 0, "", nullptr},
      {"INFILE = 'UNIT 01' ;\n", 0, "",
       [](const DW& dw, const AW&) { EXPECT_EQ(dw.INFILE, "UNIT 01"); }},
      {"INFILE = UNIT02\n", 0, "", [](const DW& dw, const AW&) { EXPECT_EQ(dw.INFILE, "UNIT02"); }},
      {"INTYPE = .dat ;\n", 0, "", [](const DW& dw, const AW&) { EXPECT_EQ(dw.INTYPE, ".dat"); }},
      {"OUTTYPE = .123456\n", 0, "",
       [](const DW& dw, const AW&) { EXPECT_EQ(dw.OUTTYPE, ".123456"); }},
      {"INFILE = ../x ;\n", 12, kVal1 + "INFILE for DW or AW definition\n", nullptr},
      {"INFILE = '' ;\n", 12, kVal1 + "INFILE for DW or AW definition\n", nullptr},
      {"INFILE = 'a\tb' ;\n", 12, kVal1 + "INFILE for DW or AW definition\n", nullptr},
      {"INTYPE = .abcdefg ;\n", 12, kVal1 + "INTYPE for DW or AW definition\n", nullptr},
      {"OUTTYPE = a,b ;\n", 12, kVal1 + "OUTTYPE for DW or AW definition\n", nullptr},
  };
  for (const NdefLineCase& c : cases) {
    Start("DEMO1", "1");
    // Working on a copy keeps the start-up defaults for keywords the line does not set and leaves
    // the context's own dw alone.
    DW dw = ctx_->dw;
    AW aw;
    initAW(&aw);
    // A value that no FDZ case expects, so the empty value's 0.0 proves an assignment and not a
    // field left untouched.
    aw.FDZ = 3.0;
    KS ks;
    ks.KSLINE = c.line;
    PSNDEF(ks, &ks);
    EXPECT_EQ(SETNDVAL(*ctx_, ks, &dw, &aw), c.rc) << c.line;
    std::string expected = c.message;
    // The closing line repeats the tag of the error line. In " S12VAL1: ..." the colon is at index
    // 8, so substr(4, 5) yields "VAL1:" and the line begins " I00VAL1:".
    if (c.rc != 0)
      expected +=
          " I00" + c.message.substr(4, c.message.find(':') - 3) + " UD_OLBEK program is ended\n";
    EXPECT_EQ(Console(), expected) << c.line;
    if (c.check) c.check(dw, aw);
  }
}

// ---------------------------------------------------------------- workspace build

constexpr std::string_view kTwoNodes =
    "NDNUMID = 1 ;\nNDFNAME = NODE1.txt ;\nNDNUMID = 2 ;\nNDFNAME = NODE2.txt ;\nENDDEF\n";

std::string AwLine(const AW& aw) {
  // A directory of its own keeps this helper file out of the tree whose checkpoints the tests
  // inspect.
  olbek::testing::TempRoot dir;
  const std::string name = (dir / "aw.cpt").string();
  {
    // The inner block ends the life of out before ReadFile opens the same file. The line comes
    // from WCPTAPI, so callers compare values; the golden test is the one that pins the layout of
    // an AW line.
    platform::OutputFile out;
    out.OpenWrite(name);
    checkpoint::WCPTAPI(out, aw);
  }
  return olbek::testing::ReadFile(name);
}

TEST_F(RootTest, BuildCompletesNodeTwoOfDemo1) {
  Put("DEFS/SDEF/DEMO1.txt", std::string(kTwoNodes));
  Put("DEFS/NDEF/NODE1.txt", "ENDDEF\n");
  Put("DEFS/NDEF/NODE2.txt", "ENDDEF\n");
  // An assertion, because the slots checked below mean nothing after a failed build.
  ASSERT_EQ(BuildAll(), 0);
  // Slots count from 0 and nodes from 1, so node 2 is in slot 1.
  const PW& pw = ctx_->nodes[1].pw;
  EXPECT_EQ(pw.NDNUMID, "2");
  EXPECT_EQ(pw.NDPW, "ND_2_PW_DEMO1.cpt");
  EXPECT_EQ(pw.NDDW, "ND_2_DW_DEMO1.cpt");
  EXPECT_EQ(pw.NDAW, "ND_2_AW_DEMO1.cpt");
  EXPECT_EQ(pw.NDPWDS, Path("DATA/CPT/ND_2_PW_DEMO1.cpt"));
  EXPECT_EQ(pw.INNDDS, Path("DEFS/NDEF/NODE2.txt"));
  EXPECT_EQ(pw.PSTATE, ACTIVE);
  EXPECT_EQ(pw.SNN, 2);
  EXPECT_EQ(pw.SDEFCPT, Path("DATA/CPT/DEMO1.cpt"));
  for (const char* f : {"ND_2_PW_DEMO1.cpt", "ND_2_DW_DEMO1.cpt", "ND_2_AW_DEMO1.cpt"}) {
    EXPECT_TRUE(Exists(Path(std::string("DATA/CPT/") + f))) << f;
  }
  EXPECT_EQ(Console(), "");
}

struct NdefFileCase {
  std::string name;
  std::optional<std::string> ndef;  // nullopt: no NDEF file
  int rc;
  std::string infile;           // expected INFILE after a build; empty after a failure
  std::function<void(AW&)> aw;  // changes to initAW the AW checkpoint shows
};

// Blank lines, including "\r\n", and comments are skipped in an NDEF file, whereas a blank line in
// an SDEF is an error. Unquoted UNIT 01 is cut at the blank, so INFILE is UNIT and the input path
// ends in DINP/UNIT.txt; the quoted form keeps the whole name.
TEST_F(RootTest, BlddwawWritesTheNodesCheckpoints) {
  const std::vector<NdefFileCase> cases = {
      {"only ENDDEF", "ENDDEF\n", 0, "UNIT01_1", nullptr},
      {"no line at all", "", 0, "UNIT01_1", nullptr},
      {"no ENDDEF, comments, empty lines", "% c\n\n\r\nFDNM = 7.5\n%\nINFILE = UNIT 01\n", 0,
       "UNIT", [](AW& aw) { aw.FDNM = 7.5; }},
      {"lines after ENDDEF unread", "FDCPTS = 2\nENDDEF\nBOGUS = 1 ;\n", 0, "UNIT01_1",
       [](AW& aw) { aw.FDCPTS = 2; }},
      {"quoted INFILE", "INFILE = 'UNIT 01' ;\nENDDEF\n", 0, "UNIT 01", nullptr},
      {"VAL1 stops the node", "FDNM = 1\nFDNMX = 1 ;\n", 12, "", nullptr},
      {"VAL2 stops the node", "FDNM = -1\n", 12, "", nullptr},
      {"missing NDEF", std::nullopt, 8, "", nullptr},
  };
  for (const NdefFileCase& c : cases) {
    Start("DEMO1", "1");
    // Files of the previous case would satisfy or break the existence checks, so the directory is
    // emptied, and only after Start has committed that case's staged checkpoints.
    fs::remove_all(Path("DATA/CPT"));
    fs::create_directories(Path("DATA/CPT"));
    fs::remove(Path("DEFS/NDEF/NODE7.txt"));
    // Id 7 on the only node shows that file names use the id from the SDEF and not the node's
    // position, which is 1.
    Put("DEFS/SDEF/DEMO1.txt", "NDNUMID = 7 ;\nNDFNAME = NODE7 ;\n");
    if (c.ndef) Put("DEFS/NDEF/NODE7.txt", *c.ndef);
    EXPECT_EQ(BuildAll(), c.rc) << c.name;
    const PW& pw = ctx_->pw;
    // The PW checkpoint is expected after failures too, since it is written before the NDEF file
    // is read.
    EXPECT_TRUE(Exists(Path("DATA/CPT/ND_7_PW_DEMO1.cpt"))) << c.name;
    auto dwline = Get("DATA/CPT/ND_7_DW_DEMO1.cpt");
    auto awline = Get("DATA/CPT/ND_7_AW_DEMO1.cpt");
    if (c.rc != 0) {
      EXPECT_EQ(pw.PSTATE, ERROR) << c.name;
      EXPECT_FALSE(dwline) << c.name;
      EXPECT_FALSE(awline) << c.name;
      // After a failure the paths are still bare directories: the file names are added only once
      // the NDEF file has been accepted.
      EXPECT_EQ(ctx_->dw.INDS, Path("DATA/DINP/")) << c.name;
      EXPECT_EQ(ctx_->dw.OUTDS, Path("DATA/DOUT/")) << c.name;
      continue;
    }
    EXPECT_EQ(pw.PSTATE, ACTIVE);
    const DW& dw = ctx_->dw;
    EXPECT_EQ(dw.INFILE, c.infile) << c.name;
    EXPECT_EQ(dw.INDS, Path("DATA/DINP/" + c.infile + ".txt"));
    EXPECT_EQ(dw.OUTDS, Path("DATA/DOUT/ND_7_DW_DEMO1_" + c.infile + "_OUT.csv"));
    std::string expected_dw =
        "DW.SDEFNAM,DEMO1,DW.STATUS,0,DW.INDS," + dw.INDS + ",DW.INPSN,0,DW.OUTDS," + dw.OUTDS +
        ",DW.NDDWDS," + Path("DATA/CPT/ND_7_DW_DEMO1.cpt") + ",DW.NDAWDS," +
        Path("DATA/CPT/ND_7_AW_DEMO1.cpt") + ",DW.EOFLOG,0,DW.FCLOSE,0,DW.INFILE," + c.infile +
        ",DW.INTYPE,.txt,DW.OUTTYPE,.csv,DW.FLG,0,DW.ENDDW,-9\n";
    EXPECT_EQ(dwline, expected_dw) << c.name;
    AW aw;
    // The expected record starts from the same defaults as the build, so each case lists just the
    // fields its NDEF file changes.
    initAW(&aw);
    if (c.aw) c.aw(aw);
    EXPECT_EQ(awline, AwLine(aw)) << c.name;
  }
}

TEST_F(RootTest, BuildOfAMissingEntryFailsWithBc2) {
  // Two ids and one name: the checkpoint has one line for two nodes.
  Put("DEFS/SDEF/DEMO1.txt", "NDNUMID = 1 ;\nNDNUMID = 2 ;\nNDFNAME = NODE1 ;\n");
  Put("DEFS/NDEF/NODE1.txt", "ENDDEF\n");
  EXPECT_EQ(BuildAll(), 12);
  // The first node is complete before the shortage is noticed, because the entry is looked up node
  // by node and not checked up front.
  EXPECT_EQ(ctx_->nodes[0].pw.PSTATE, ACTIVE);
  EXPECT_EQ(ctx_->pw.PSTATE, ERROR);
  EXPECT_EQ(Console(), " S12BC2: Expected 2 node entries in: " + Path("DATA/CPT/DEMO1.cpt") +
                           "\n I00BC2: UD_OLBEK program is ended\n");
}

TEST_F(RootTest, BuildTreatsAnEntryWithoutNameAsMissing) {
  // Two forms of a missing name: no comma at all, and a comma with nothing behind it.
  Put("DATA/CPT/DEMO1.cpt", "1\n2,\n");
  BUILDFN(*ctx_, &ctx_->pw);
  // SNN is set by hand because LoadSdef would replace the prepared checkpoint with one built from
  // the SDEF.
  ctx_->SNN = 2;
  PW mpw = ctx_->pw;
  EXPECT_EQ(BuildNode(1, mpw), 12);
  EXPECT_EQ(BuildNode(2, mpw), 12);
  EXPECT_EQ(fs::directory_iterator(Path("DATA/CPT"))->path().filename(), "DEMO1.cpt");
}

TEST_F(RootTest, BuildWithoutSdefCheckpointFailsWithBc1) {
  BUILDFN(*ctx_, &ctx_->pw);
  ctx_->SNN = 1;
  EXPECT_EQ(BuildNode(1, ctx_->pw), 12);
  EXPECT_EQ(Console(), " S12BC1: Unable to open: " + Path("DATA/CPT/DEMO1.cpt") +
                           "\n I00BC1: UD_OLBEK program is ended\n");
}

// Node 1 gives 8 and the build goes on; node 2 gives 12 and ends it. Nodes 1 and 2 therefore have
// PW checkpoints, while node 3 was not started and has none.
TEST_F(RootTest, BuildGoesOnAfterBdiAndStopsAtVal1) {
  Put("DEFS/SDEF/DEMO1.txt",
      "NDNUMID = 1 ;\nNDFNAME = GONE ;\nNDNUMID = 2 ;\nNDFNAME = BAD ;\n"
      "NDNUMID = 3 ;\nNDFNAME = GOOD ;\n");
  Put("DEFS/NDEF/BAD.txt", "WHAT = 1 ;\n");
  Put("DEFS/NDEF/GOOD.txt", "ENDDEF\n");
  EXPECT_EQ(BuildAll(), 12);
  EXPECT_EQ(ctx_->nodes[0].pw.PSTATE, ERROR);
  EXPECT_TRUE(Exists(Path("DATA/CPT/ND_1_PW_DEMO1.cpt")));
  EXPECT_TRUE(Exists(Path("DATA/CPT/ND_2_PW_DEMO1.cpt")));
  EXPECT_FALSE(Exists(Path("DATA/CPT/ND_3_PW_DEMO1.cpt")));
  EXPECT_EQ(Console(), " E08BDI: Unable to open: " + Path("DEFS/NDEF/GONE.txt") +
                           "\n S12VAL1: Invalid/missing keyword: WHAT for DW or AW definition\n"
                           " I00VAL1: UD_OLBEK program is ended\n");
}

struct BlockedCase {
  std::string blocked;  // checkpoint whose temporary file cannot be created
  int rc;
  std::string message;               // {CPT} is the checkpoint directory
  // In sorted order, because the list found on disk is sorted before the comparison.
  std::vector<std::string> written;  // checkpoints that exist afterwards
};

// A directory where the checkpoint would go makes it impossible to write,
// even for a privileged user; it fails when the checkpoint is opened.
TEST_F(RootTest, CheckpointsThatCannotBeCreated) {
  // A blocked SDEF checkpoint stops the run with 12, a blocked node checkpoint costs only the node
  // with 8. When just the AW file is blocked, the DW file is missing as well: a node gets both or
  // neither.
  const std::vector<BlockedCase> cases = {
      {"DEMO1.cpt",
       12,
       " S12SD2: Unable to open: {CPT}DEMO1.cpt\n I00SD2: UD_OLBEK program is ended\n",
       {}},
      {"ND_1_PW_DEMO1.cpt", 8, " E08BPW: Unable to open: {CPT}ND_1_PW_DEMO1.cpt\n", {"DEMO1.cpt"}},
      {"ND_1_DW_DEMO1.cpt",
       8,
       " E08BDW: Unable to open: {CPT}ND_1_DW_DEMO1.cpt\n",
       {"DEMO1.cpt", "ND_1_PW_DEMO1.cpt"}},
      {"ND_1_AW_DEMO1.cpt",
       8,
       " E08BAW: Unable to open: {CPT}ND_1_AW_DEMO1.cpt\n",
       {"DEMO1.cpt", "ND_1_PW_DEMO1.cpt"}},
  };
  for (const BlockedCase& c : cases) {
    Start("DEMO1", "1");
    fs::remove_all(Path("DATA/CPT"));
    // One call recreates the emptied CPT directory and puts the blocking directory inside it.
    fs::create_directories(Path("DATA/CPT/" + c.blocked));
    Put("DEFS/SDEF/DEMO1.txt", "NDNUMID = 1 ;\nNDFNAME = NODE1 ;\n");
    Put("DEFS/NDEF/NODE1.txt", "ENDDEF\n");
    EXPECT_EQ(BuildAll(), c.rc) << c.blocked;
    EXPECT_EQ(ctx_->pw.PSTATE, ERROR) << c.blocked;
    std::string message = c.message;
    // The replacement text does not contain {CPT}, so the loop ends; it already closes with a
    // slash, which is why the messages have none after the placeholder.
    for (size_t at; (at = message.find("{CPT}")) != std::string::npos;) {
      message.replace(at, 5, Path("DATA/CPT/"));
    }
    EXPECT_EQ(Console(), message) << c.blocked;
    checkpoint::CommitStaged(*ctx_);
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(Path("DATA/CPT"))) {
      // The blocking directory itself and the bookkeeping files are not checkpoints of the build,
      // so they stay out of the list.
      if (e.is_regular_file() && !olbek::testing::IsBookkeeping(e.path().string())) {
        files.push_back(e.path().filename());
      }
    }
    // The order in which a directory is iterated is unspecified.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, c.written) << c.blocked;
  }
}

// The build's checkpoints of the golden "errors" case, which INISTART leaves
// as the build wrote them (a DW line holds absolute paths: {ROOT}).
TEST_F(RootTest, BuildMatchesTheGoldenCheckpoints) {
  const fs::path golden = fs::path(OLBEK_SHARED_DIR) / "golden" / "errors";
  // The golden data lies outside this test's tree, so its absence skips the test and does not fail
  // it.
  if (!fs::exists(golden)) GTEST_SKIP() << "no golden cases";
  fs::copy(golden / "input" / "OLBEK" / "DEFS", Path("DEFS"),
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  Start("ERR", "1");
  // Node 2 has no NDEF file and gives 8, but node 3 succeeds and its 0 is what BuildAll returns.
  // The message checked at the end is the trace of the 8.
  EXPECT_EQ(BuildAll(), 0);
  auto expand = [&](const fs::path& file) {
    std::string text = olbek::testing::ReadFile(file);
    for (size_t at; (at = text.find("{ROOT}")) != std::string::npos;) text.replace(at, 6, root_);
    return text;
  };
  const fs::path cpt = golden / "after-1" / "OLBEK" / "DATA" / "CPT";
  for (const char* f : {"ERR.cpt", "ND_1_PW_ERR.cpt", "ND_2_PW_ERR.cpt", "ND_3_PW_ERR.cpt",
                        "ND_1_AW_ERR.cpt", "ND_3_AW_ERR.cpt", "ND_3_DW_ERR.cpt"}) {
    EXPECT_EQ(Get(std::string("DATA/CPT/") + f), expand(cpt / f)) << f;
  }
  EXPECT_FALSE(Exists(Path("DATA/CPT/ND_2_DW_ERR.cpt")));
  EXPECT_FALSE(Exists(Path("DATA/CPT/ND_2_AW_ERR.cpt")));
  EXPECT_EQ(Console(), " E08BDI: Unable to open: " + Path("DEFS/NDEF/MISSING.txt") + "\n");
}

// ---------------------------------------------------------------- PW read-back

TEST_F(RootTest, PwCheckpointRoundTrips) {
  Put("DEFS/SDEF/DEMO1.txt", std::string(kTwoNodes));
  Put("DEFS/NDEF/NODE1.txt", "ENDDEF\n");
  Put("DEFS/NDEF/NODE2.txt", "ENDDEF\n");
  ASSERT_EQ(BuildAll(), 0);
  // Copies, because Start below destroys the run that owns the slots.
  const std::array<PW, 2> nodes = {ctx_->nodes[0].pw, ctx_->nodes[1].pw};
  for (int cnn = 1; cnn <= 2; ++cnn) {
    const PW& built = nodes[cnn - 1];
    // In the first pass this also commits the checkpoints staged by the build, without which there
    // would be nothing to read back.
    Start("DEMO1", "0");
    BUILDFN(*ctx_, &ctx_->pw);
    // A marker for a field that the build does not write to the PW checkpoint. It must survive,
    // which shows that GETNNDEF overwrites only the fields named in the file.
    ctx_->pw.MLOGDS = "template log";
    PW back = ctx_->pw;
    ctx_->CNN = cnn;
    // The first node is read while the node count is still unknown, so SNN is 0 there; the count
    // of 2 expected below can then come only from the file.
    ctx_->SNN = cnn == 1 ? 0 : 2;
    NNDEF nn;
    ASSERT_EQ(GETNNDEF(*ctx_, &back, &nn), 0);
    EXPECT_EQ(back.SDEFNAM, built.SDEFNAM);
    EXPECT_EQ(back.SDEFLIB, built.SDEFLIB);
    EXPECT_EQ(back.CPTLIB, built.CPTLIB);
    EXPECT_EQ(back.SDEFDS, built.SDEFDS);
    EXPECT_EQ(back.SNN, 2);
    EXPECT_EQ(back.SDEFCPT, built.SDEFCPT);
    EXPECT_EQ(back.PSTATE, ACTIVE);
    EXPECT_EQ(back.INNDDS, built.INNDDS);
    EXPECT_EQ(back.NDNUMID, built.NDNUMID);
    EXPECT_EQ(back.NDPW, built.NDPW);
    EXPECT_EQ(back.NDDW, built.NDDW);
    EXPECT_EQ(back.NDAW, built.NDAW);
    EXPECT_EQ(back.NDPWDS, built.NDPWDS);
    EXPECT_EQ(back.MLOGDS, "template log");
    EXPECT_EQ(nn.NNKEY, "ENDDEF");
    EXPECT_EQ(Console(), "");
  }
}

struct PwCase {
  std::string name;
  std::optional<std::string> sdefcpt;  // nullopt: absent
  std::optional<std::string> pwcpt;    // the node's PW checkpoint; nullopt: absent
  // The position of the node, counted from 1, which selects the line of the SDEF checkpoint to
  // use.
  int cnn;
  int snn;
  int rc;
  std::string tag;  // message tag, empty for none
  std::function<void(const PW&)> check;
};

// The tags follow the order of the reading: ND1 and ND2 for the SDEF checkpoint, ND3 and ND4 for
// opening the PW checkpoint and finding a line in it, ND5 for an unknown key, ND6 for a line that
// ends before ENDDEF. Fields set before the failure keep their values, such as the id after ND3 or
// SDEFNAM after ND5.
TEST_F(RootTest, GetnndefReportsEveryDamagedCheckpoint) {
  // A good PW line, used where the SDEF checkpoint is the damaged one, so the failure cannot come
  // from the PW file.
  const std::string ok = "SDEFNAM,DEMO1,SNN,2,PSTATE,1,ENDDEF,-9\n";
  // Adjacent commas count as one separator. In "NDAW,,NDDW,d,ENDDEF,-9" NDAW therefore takes the
  // value NDDW, and d is read as the next key and reported by ND5. The stray double comma in the
  // first case falls between two pairs and so does no harm.
  const std::vector<PwCase> cases = {
      {"keys in any order, rest ignored", "1,A\n2,B\n",
       "PSTATE,3,MLOGDS,log,SNN,2,NDPWDS,x,,NDAW,aw,ENDDEF,0,GARBAGE,,", 2, 2, 0, "",
       [](const PW& pw) {
         EXPECT_EQ(pw.PSTATE, 3);
         EXPECT_EQ(pw.MLOGDS, "log");
         EXPECT_EQ(pw.NDAW, "aw");
         EXPECT_EQ(pw.NDNUMID, "2");
       }},
      {"SNN without digits", "1,A\n", "SNN,abc,ENDDEF,-9\n", 1, 0, 0, "",
       [](const PW& pw) { EXPECT_EQ(pw.SNN, 0); }},
      {"no SDEF checkpoint", std::nullopt, ok, 1, 0, 8, "ND1: ", nullptr},
      {"empty SDEF checkpoint", "", ok, 1, 0, 8, "ND2: ", nullptr},
      {"fewer entries than nodes", "1,A\n", ok, 2, 2, 8, "ND2: ", nullptr},
      {"empty earlier line", "\n2,B\n", ok, 2, 2, 8, "ND2: ", nullptr},
      {"entry without name", "1\n", ok, 1, 0, 8, "ND2: ", nullptr},
      {"no PW checkpoint", "1,A\n", std::nullopt, 1, 0, 8,
       "ND3: ", [](const PW& pw) { EXPECT_EQ(pw.NDNUMID, "1"); }},
      {"empty PW checkpoint", "1,A\n", "", 1, 0, 8, "ND4: ", nullptr},
      {"empty PW checkpoint, later node", "1,A\n", "", 1, 2, 8, "ND4: ", nullptr},
      {"unknown key", "1,A\n", "SDEFNAM,X,SNNX,2,ENDDEF,-9\n", 1, 0, 8,
       "ND5: ", [](const PW& pw) { EXPECT_EQ(pw.SDEFNAM, "X"); }},
      {"empty text value shifts the pairs", "1,A\n", "NDAW,,NDDW,d,ENDDEF,-9\n", 1, 0, 8,
       "ND5: ", nullptr},
      {"line ends before ENDDEF", "1,A\n", "SDEFNAM,DEMO1,SNN,2\n", 1, 0, 8, "ND6: ", nullptr},
      {"key without value", "1,A\n", "SDEFNAM,DEMO1,SNN\n", 1, 0, 8, "ND6: ", nullptr},
      {"only a line end", "1,A\n", "\n", 1, 0, 8, "ND6: ", nullptr},
  };
  for (const PwCase& c : cases) {
    Start("DEMO1", "0");
    BUILDFN(*ctx_, &ctx_->pw);
    fs::remove_all(Path("DATA/CPT"));
    fs::create_directories(Path("DATA/CPT"));
    if (c.sdefcpt) Put("DATA/CPT/DEMO1.cpt", *c.sdefcpt);
    // The ids in the usable entries equal their positions, so cnn also serves as the id in the
    // file name.
    std::string id = std::to_string(c.cnn);
    if (c.pwcpt) Put("DATA/CPT/ND_" + id + "_PW_DEMO1.cpt", *c.pwcpt);
    ctx_->CNN = c.cnn;
    ctx_->SNN = c.snn;
    PW pw = ctx_->pw;
    NNDEF nn;
    EXPECT_EQ(GETNNDEF(*ctx_, &pw, &nn), c.rc) << c.name;
    if (c.rc == 0) {
      EXPECT_EQ(Console(), "") << c.name;
    } else {
      // The error state is set in the caller's pw, which is a copy here, so it is checked there
      // and not in the context.
      EXPECT_EQ(pw.PSTATE, ERROR) << c.name;
      std::string subject = c.tag == "ND1: " || c.tag == "ND2: "
                                ? Path("DATA/CPT/DEMO1.cpt")
                                : Path("DATA/CPT/ND_" + id + "_PW_DEMO1.cpt");
      // ND1 and ND3 mean that a file could not be opened; the other tags mean that it opened but
      // its content was unusable.
      std::string text =
          c.tag == "ND1: " || c.tag == "ND3: " ? "Unable to open: " : "SDEF in CPT is damaged: ";
      EXPECT_EQ(Console(), " E08" + c.tag + text + subject + "\n") << c.name;
    }
    if (c.check) c.check(pw);
  }
}

}  // namespace
}  // namespace olbek::defs
