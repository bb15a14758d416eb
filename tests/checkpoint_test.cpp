// DW and AW checkpoint files: exact lines, round trips, and what a damaged or
// hand-edited file restores.
#include "checkpoint/checkpoint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "driver/driver.h"
#include "run_fixture.h"
#include "test_util.h"

namespace olbek::checkpoint {
namespace {

namespace fs = std::filesystem;

// A checkpoint directory and a context as start-up leaves it, with console
// messages captured.
class CheckpointTest : public ::testing::Test {
 protected:
  // The order matters: the directory has to exist before a test writes a checkpoint into it, and
  // pw_ can be copied only once the run has built its context.
  void SetUp() override {
    root_ = tmp_.str();
    fs::create_directories(root_ + "/OLBEK/DATA/CPT");
    run_ =
        std::make_unique<olbek::testing::CapturedRun>(driver::Args{"DEMO1", "0", "0", "1", root_});
    ctx_ = &run_->ctx();
    // A copy, not a reference: RunUnder later changes the directories in the context, while
    // pw_.CPTLIB, and with it DwPath() and AwPath(), stays on the temporary root.
    pw_ = ctx_->pw;
    // Both names are set by hand because the paths below are plain joins of pw_.CPTLIB and these
    // two fields.
    pw_.NDDW = "ND_1_DW_DEMO1.cpt";
    pw_.NDAW = "ND_1_AW_DEMO1.cpt";
  }

  // The run's directories as a run under `root` has them (the checkpoint
  // files themselves stay in this fixture's directory).
  void RunUnder(const std::string& root) {
    // SampleDw names files under /r, and RESTODW refuses a path outside the context's directories.
    // A test that restores such a DW whole has to call this first; DwDamagedFiles does without it,
    // since its files hold no path keys.
    ctx_->DINPLIB = root + "/OLBEK/DATA/DINP/";
    ctx_->DOUTLIB = root + "/OLBEK/DATA/DOUT/";
    ctx_->CPTLIB = root + "/OLBEK/DATA/CPT/";
  }

  // The loops below compare this with the message of one case alone, so a call has to hand over
  // only what was captured since the call before.
  std::string Console() { return run_->Console(); }
  std::string DwPath() const { return pw_.CPTLIB + pw_.NDDW; }
  std::string AwPath() const { return pw_.CPTLIB + pw_.NDAW; }
  // Writes through an AtomicFile as the callers do.
  std::string WriteDw(DW* dw) {
    // EXPECT rather than ASSERT, here and in WriteAw: a gtest ASSERT returns without a value,
    // which a function returning a string cannot do. A failed Begin is therefore reported and the
    // helper goes on.
    platform::AtomicFile f;
    EXPECT_TRUE(f.Begin(DwPath()));
    // Takes the DW by pointer because it changes it: FCLOSE is replaced by the context's count, in
    // the record as well as in the line.
    WCPTND(*ctx_, f.out(), dw);
    EXPECT_TRUE(f.Commit());
    return olbek::testing::ReadFile(DwPath());
  }
  // Unlike WriteDw this needs no context and leaves the record as it was. The text returned is
  // read from the disk after Commit, so it is what RESTOAW will meet.
  std::string WriteAw(const AW& aw) {
    platform::AtomicFile f;
    EXPECT_TRUE(f.Begin(AwPath()));
    WCPTAPI(f.out(), aw);
    EXPECT_TRUE(f.Commit());
    return olbek::testing::ReadFile(AwPath());
  }

  // Members are destroyed in reverse order, so the temporary root, declared before run_, outlives
  // the run that works in it.
  olbek::testing::TempRoot tmp_;
  std::string root_;
  std::unique_ptr<olbek::testing::CapturedRun> run_;
  // Borrowed from run_ and valid only as long as run_ holds the same run.
  Context* ctx_ = nullptr;
  PW pw_;
};

// INPSN is the largest signed 32-bit value, and FCLOSE 7 differs from the counts that the tests
// put in the context (5 and 0), so WCPTND's overwrite shows. The names with a space in them check
// that a space does not end a token.
DW SampleDw() {
  DW dw;
  dw.SDEFNAM = "PLANT7";
  dw.STATUS = PAUSED;
  dw.INDS = "/r/OLBEK/DATA/DINP/UNIT 01.txt";
  dw.INPSN = 2147483647;
  dw.OUTDS = "/r/OLBEK/DATA/DOUT/ND_7_DW_PLANT7_UNIT 01_OUT.csv";
  dw.NDDWDS = "/r/OLBEK/DATA/CPT/ND_7_DW_PLANT7.cpt";
  dw.NDAWDS = "/r/OLBEK/DATA/CPT/ND_7_AW_PLANT7.cpt";
  dw.FCLOSE = 7;
  dw.INFILE = "UNIT 01";
  dw.INTYPE = ".txt";
  dw.OUTTYPE = ".csv";
  dw.FLG = 950;
  return dw;
}

// Compares field by field because the record holds strings, whose bytes in memory say nothing
// about equal text. A field added to DW has to be added here too, or its loss in a round trip goes
// unnoticed.
bool SameDw(const DW& a, const DW& b) {
  return a.SDEFNAM == b.SDEFNAM && a.STATUS == b.STATUS && a.INDS == b.INDS && a.INPSN == b.INPSN &&
         a.OUTDS == b.OUTDS && a.NDDWDS == b.NDDWDS && a.NDAWDS == b.NDAWDS &&
         a.EOFLOG == b.EOFLOG && a.FCLOSE == b.FCLOSE && a.INFILE == b.INFILE &&
         a.INTYPE == b.INTYPE && a.OUTTYPE == b.OUTTYPE && a.FLG == b.FLG && a.ENDDW == b.ENDDW;
}

// ---------------------------------------------------------------- DW

TEST_F(CheckpointTest, DwLineIsExactAndRoundTrips) {
  RunUnder("/r");
  DW dw = SampleDw();
  // The sample holds 7. Both the line and the record must come out with the context's 5.
  ctx_->FCLOSE = 5;
  std::string line = WriteDw(&dw);
  EXPECT_EQ(dw.FCLOSE, 5);
  EXPECT_EQ(line,
            "DW.SDEFNAM,PLANT7,DW.STATUS,3,DW.INDS,/r/OLBEK/DATA/DINP/UNIT 01.txt,"
            "DW.INPSN,2147483647,DW.OUTDS,/r/OLBEK/DATA/DOUT/ND_7_DW_PLANT7_UNIT 01_OUT.csv,"
            "DW.NDDWDS,/r/OLBEK/DATA/CPT/ND_7_DW_PLANT7.cpt,"
            "DW.NDAWDS,/r/OLBEK/DATA/CPT/ND_7_AW_PLANT7.cpt,DW.EOFLOG,0,DW.FCLOSE,5,"
            "DW.INFILE,UNIT 01,DW.INTYPE,.txt,DW.OUTTYPE,.csv,DW.FLG,950,DW.ENDDW,-9\n");
  DW back;
  // Set to something other than the file's -9, so that SameDw below can pass only if the last pair
  // of the line was read.
  back.ENDDW = 0;
  EXPECT_EQ(RESTODW(*ctx_, pw_, &back), 0);
  // Compared with dw as WCPTND left it, so FCLOSE has to match as 5, not as the sample's 7.
  EXPECT_TRUE(SameDw(back, dw));
  EXPECT_EQ(Console(), "");
}

// Input positions past 2 and 4 GiB travel whole, as plain decimals.
TEST_F(CheckpointTest, DwPositionPastFourGibibytesRoundTrips) {
  RunUnder("/r");
  // The first value is one past the signed 32-bit range; the second is 2^32 + 100, which would
  // come back as 100 if it were cut to 32 bits on the way; the third is far beyond both.
  for (int64_t position : {int64_t{2147483648}, int64_t{4294967396}, int64_t{1} << 40}) {
    DW dw = SampleDw();
    dw.INPSN = position;
    std::string line = WriteDw(&dw);
    // The commas on both sides make the search match the whole number, so a longer or shorter one
    // cannot pass.
    EXPECT_NE(line.find(",DW.INPSN," + std::to_string(position) + ","), std::string::npos) << line;
    DW back;
    EXPECT_EQ(RESTODW(*ctx_, pw_, &back), 0);
    EXPECT_EQ(back.INPSN, position);
  }
  EXPECT_EQ(Console(), "");
}

// A restored path is opened, emptied or written later: one that does not
// name a file in the run's own directory for it (nor the same place under
// another root) is refused with its own message, and the field keeps its value.
TEST_F(CheckpointTest, DwPathsOutsideTheRunsDirectoriesAreRefused) {
  // Taken from the context as SetUp left it, so the bad values are built from the run's real
  // directories and not from /r.
  const std::string in = ctx_->DINPLIB, out = ctx_->DOUTLIB, cpt = ctx_->CPTLIB;
  struct Case {
    std::string key;
    std::string value;
  };
  // Each value fails in its own way: a foreign path, a climb out through "..", a bare ".." in
  // place of a name, a subdirectory, the directory without any file name, and the directory's path
  // with more text in front and still no file name.
  const Case cases[] = {
      {"DW.INDS", "/etc/passwd"},
      {"DW.INDS", in + "../../../x.txt"},
      {"DW.OUTDS", out + "../../../root.csv"},
      {"DW.OUTDS", out + ".."},
      {"DW.NDDWDS", cpt + "sub/ND_1_DW_X.cpt"},
      {"DW.NDAWDS", cpt},
      {"DW.NDAWDS", "/tmp/" + cpt},
  };
  for (const Case& c : cases) {
    DW dw;
    // With the same word in all four fields, the joined comparison below catches a write to any of
    // them, including one to a field other than the key's own.
    dw.INDS = "kept";
    dw.OUTDS = "kept";
    dw.NDDWDS = "kept";
    dw.NDAWDS = "kept";
    EXPECT_EQ(SETDWSTR(*ctx_, &dw, c.key, c.value, "F"), 8) << c.key << " " << c.value;
    EXPECT_EQ(dw.INDS + dw.OUTDS + dw.NDDWDS + dw.NDAWDS, "keptkeptkeptkept");
    // The refusal shows the rejected value and not the "F" passed last, unlike the keyword
    // messages in DwDamagedFiles, which end with the file.
    EXPECT_EQ(Console(), " E08SDW: Checkpoint names a file outside this root: " + c.value + "\n");
  }
  DW dw;
  // The accepted counterpart: a plain name directly in the output directory, with a space in it.
  // The test creates no such file, so the form of the path is enough.
  EXPECT_EQ(SETDWSTR(*ctx_, &dw, "DW.OUTDS", out + "ND_1_DW_S_UNIT 01_OUT.csv", "F"), 0);
  EXPECT_EQ(dw.OUTDS, out + "ND_1_DW_S_UNIT 01_OUT.csv");
}

// Zero is a count like any other: the context's 0 replaces the sample's 7 in the line and in the
// record, and is not taken as "not set".
TEST_F(CheckpointTest, DwPauseCountFollowsTheRun) {
  DW dw = SampleDw();
  ctx_->FCLOSE = 0;
  EXPECT_NE(WriteDw(&dw).find(",DW.FCLOSE,0,"), std::string::npos);
  EXPECT_EQ(dw.FCLOSE, 0);
}

TEST_F(CheckpointTest, DwLineIsReadWholeWithoutCuttingTokens) {
  RunUnder("/r");
  DW dw = SampleDw();
  // Keys and values are paired by turn, so a token cut in two would shift every pair after it. FLG
  // and ENDDW come later in the line and show that the pairing held.
  dw.INDS = "/r/OLBEK/DATA/DINP/" + std::string(5000, 'd') + ".txt";
  WriteDw(&dw);
  DW back;
  EXPECT_EQ(RESTODW(*ctx_, pw_, &back), 0);
  EXPECT_EQ(back.INDS, dw.INDS);
  EXPECT_EQ(back.FLG, 950);
  EXPECT_EQ(back.ENDDW, -9);
}

// One damaged file and what RESTODW makes of it. The check gets the record after the restore,
// which began as a copy of the sample.
struct RestoreCase {
  std::string name;
  std::optional<std::string> file;  // nullopt: no file
  int rc;
  std::string message;  // {FILE} stands for the file's path
  std::function<void(const DW&)> check;
};

TEST_F(CheckpointTest, DwDamagedFiles) {
  // Declared before the table because the first checks capture it by reference, and it has to live
  // as long as they are called.
  const DW start = SampleDw();
  // The result is that of the last pair handled: an unknown key before a good pair is logged but
  // gives 0, the same fault at the end gives 8. Empty tokens are skipped, so
  // "DW.INFILE,,DW.FLG,3,DW.STATUS,2" pairs INFILE with "DW.FLG" and then "3" with "DW.STATUS";
  // the final 2 has no partner and is dropped.
  const std::vector<RestoreCase> cases = {
      {"missing file", std::nullopt, 8, " E08RDW: Unable to open: {FILE}\n",
       [&](const DW& dw) { EXPECT_TRUE(SameDw(dw, start)); }},
      {"empty file", "", 0, "", [&](const DW& dw) { EXPECT_TRUE(SameDw(dw, start)); }},
      {"only a line end", "\n", 0, "", [&](const DW& dw) { EXPECT_TRUE(SameDw(dw, start)); }},
      {"ENDDW at the end", "DW.ENDDW,-9\n", 0, "", [](const DW& dw) { EXPECT_EQ(dw.ENDDW, -9); }},
      {"unknown key before a good pair", "DW.STATUSX,1,DW.INPSN,5\n", 0,
       " E08SDW: Invalid/missing keyword: DW.STATUSX: {FILE}\n",
       [](const DW& dw) {
         // DW.STATUSX must not match DW.STATUS by its beginning, so the sample's status stays; the
         // pair after the unknown key is still applied.
         EXPECT_EQ(dw.STATUS, PAUSED);
         EXPECT_EQ(dw.INPSN, 5);
       }},
      {"lower-case key last", "DW.INPSN,5,DW.status,1\n", 8,
       " E08SDW: Invalid/missing keyword: DW.status: {FILE}\n",
       [](const DW& dw) { EXPECT_EQ(dw.STATUS, PAUSED); }},
      {"12abc", "DW.INPSN,12abc\n", 0, "", [](const DW& dw) { EXPECT_EQ(dw.INPSN, 12); }},
      {"abc", "DW.INPSN,abc\n", 0, "", [](const DW& dw) { EXPECT_EQ(dw.INPSN, 0); }},
      {"position past 4 GiB", "DW.INPSN,99999999999\n", 0, "",
       [](const DW& dw) { EXPECT_EQ(dw.INPSN, 99999999999); }},
      {"huge position saturates", "DW.INPSN,99999999999999999999999\n", 0, "",
       [](const DW& dw) { EXPECT_EQ(dw.INPSN, INT64_MAX); }},
      {"runs of commas, key without value", ",,DW.FLG,,,12,DW.STATUS\n", 0, "",
       [](const DW& dw) {
         EXPECT_EQ(dw.FLG, 12);
         // The key at the end of the line has no value, so it is dropped without a message and the
         // field keeps what it had.
         EXPECT_EQ(dw.STATUS, PAUSED);
       }},
      {"empty text shifts the pairs", "DW.INFILE,,DW.FLG,3,DW.STATUS,2\n", 8,
       " E08SDW: Invalid/missing keyword: 3: {FILE}\n",
       [](const DW& dw) { EXPECT_EQ(dw.INFILE, "DW.FLG"); }},
      {"only the first line", "DW.FLG,1\nDW.STATUS,2\n", 0, "",
       [](const DW& dw) {
         EXPECT_EQ(dw.FLG, 1);
         // The status on the second line is never applied: a checkpoint is one line.
         EXPECT_EQ(dw.STATUS, PAUSED);
       }},
      {"CRLF line", "DW.FLG,1\r\n", 0, "", [](const DW& dw) { EXPECT_EQ(dw.FLG, 1); }},
  };
  for (const RestoreCase& c : cases) {
    // Clears the file of the case before; removing one that is not there is no error. Without this
    // a "missing file" case could read its predecessor's file.
    fs::remove(DwPath());
    if (c.file) olbek::testing::WriteFile(DwPath(), *c.file);
    DW dw = start;
    EXPECT_EQ(RESTODW(*ctx_, pw_, &dw), c.rc) << c.name;
    std::string message = c.message;
    // The path is known only when the test runs, so the table carries a placeholder; 6 is the
    // length of "{FILE}".
    if (size_t at = message.find("{FILE}"); at != std::string::npos) {
      message.replace(at, 6, DwPath());
    }
    EXPECT_EQ(Console(), message) << c.name;
    c.check(dw);
  }
}

// ---------------------------------------------------------------- AW

// Bit for bit, so that a negative zero or a changed field shows.
bool SameBits(const AW& a, const AW& b) { return std::memcmp(&a, &b, sizeof(AW)) == 0; }

TEST_F(CheckpointTest, AwLineAtInitAwIsExactAndRoundTrips) {
  AW aw;
  initAW(&aw);
  std::string line = WriteAw(aw);
  // The length pins the line without spelling it out: a field added, dropped or printed wider
  // changes it.
  EXPECT_EQ(line.size(), 1074u);
  // rfind with position 0 tests only the start of the line, so 0 means that it begins with this
  // text.
  EXPECT_EQ(line.rfind("AW.PLSTAT,0,AW.FDNM,5.000000,", 0), 0u);
  // 18 is the length of this ending. Unlike the DW line, the AW line keeps a comma after its last
  // value.
  EXPECT_EQ(line.substr(line.size() - 18), ",AW.eol,0.000000,\n");
  AW back;
  // A value that the line does not hold, so the comparison below fails if the restore leaves the
  // field alone.
  back.tst = 99;
  EXPECT_EQ(RESTOAW(*ctx_, pw_, &back), 0);
  EXPECT_TRUE(SameBits(back, aw));
  EXPECT_EQ(Console(), "");
}

// Every field a different value, so that a key paired with the wrong field
// shows in the line and in the read-back.
TEST_F(CheckpointTest, AwEveryFieldTravelsUnderItsOwnKey) {
  // The values count up from 1 to 72 along the line. Doubles end in .5, which both binary and six
  // decimals hold exactly, so the round trip can be compared bit for bit; integers are whole, so a
  // field printed in the wrong form shows.
  AW aw;
  aw.PLSTAT = 1;
  aw.FDNM = 2.5;
  aw.FDC = 3.5;
  aw.FDZ = 4.5;
  aw.FDNV = 5.5;
  aw.PIFFSMOD = 6;
  aw.FFPFAIL = 7.5;
  aw.FDCPTS = 8;
  aw.FDPTS = 9;
  aw.PITTFF = 10.5;
  aw.cntfdc = 11;
  aw.fdctot = 12.5;
  aw.fdc = 13.5;
  aw.cntfd = 14;
  aw.totfd = 15.5;
  aw.ixfd = 16;
  aw.fd1 = 17.5;
  aw.fd2 = 18.5;
  aw.fd3 = 19.5;
  aw.fd4 = 20.5;
  aw.fd5 = 21.5;
  aw.fdnom = 22.5;
  aw.fd = 23.5;
  aw.ffp = 24.5;
  aw.dps = 25.5;
  aw.fflv = 26.5;
  aw.ffs = 27.5;
  aw.ffin = 28.5;
  aw.ffq = 29;
  aw.ffbd = 30.5;
  aw.ffap = 31.5;
  aw.fftp = 32.5;
  aw.rc0 = 33;
  aw.rs0 = 34;
  aw.rc1 = 35;
  aw.rs1 = 36;
  aw.t0 = 37.5;
  aw.t1 = 38.5;
  aw.t2 = 39.5;
  aw.t3 = 40.5;
  aw.a1 = 41.5;
  aw.a2 = 42.5;
  aw.a3 = 43.5;
  aw.dt = 44.5;
  aw.da = 45.5;
  aw.rt = 46.5;
  aw.ra = 47.5;
  aw.dra = 48.5;
  aw.drt = 49.5;
  aw.st = 50.5;
  aw.sa = 51.5;
  aw.tst = 52.5;
  aw.tsa = 53.5;
  aw.dsp = 54;
  aw.sdsp = 55;
  aw.sdt = 56.5;
  aw.idpt = 57;
  aw.ndsp = 58;
  aw.pflag = 59;
  aw.ptof = 60.5;
  aw.lsta = 61.5;
  aw.pdt = 62.5;
  aw.pda = 63.5;
  aw.dtoff = 64.5;
  aw.degrade = 65;
  aw.modoff = 66.5;
  aw.bdtime = 67.5;
  aw.rul = 68.5;
  aw.soh = 69.5;
  aw.ph = 70.5;
  aw.bd = 71.5;
  aw.eol = 72.5;
  // Adjacent literals are joined, so a break inside a number, as in "12." "500000", has no
  // meaning.
  const std::string expected =
      "AW.PLSTAT,1,AW.FDNM,2.500000,AW.FDC,3.500000,AW.FDZ,4.500000,AW.FDNV,5.500000,AW.PIFFSMOD,6,"
      "AW.FFPFAIL,7.500000,AW.FDCPTS,8,AW.FDPTS,9,AW.PITTFF,10.500000,AW.cntfdc,11,AW.fdctot,12."
      "500000,AW.fdc,13.500000,AW.cntfd,14,AW.totfd,15.500000,AW.ixfd,16,AW.fd1,17.500000,AW.fd2,"
      "18.500000,AW.fd3,19.500000,AW.fd4,20.500000,AW.fd5,21.500000,AW.fdnom,22.500000,AW.fd,23."
      "500000,AW.ffp,24.500000,AW.dps,25.500000,AW.fflv,26.500000,AW.ffs,27.500000,AW.ffin,28."
      "500000,AW.ffq,29,AW.ffbd,30.500000,AW.ffap,31.500000,AW.fftp,32.500000,AW.rc0,33,AW.rs0,34,"
      "AW.rc1,35,AW.rs1,36,AW.t0,37.500000,AW.t1,38.500000,AW.t2,39.500000,AW.t3,40.500000,AW.a1,"
      "41.500000,AW.a2,42.500000,AW.a3,43.500000,AW.dt,44.500000,AW.da,45.500000,AW.rt,46.500000,"
      "AW.ra,47.500000,AW.dra,48.500000,AW.drt,49.500000,AW.st,50.500000,AW.sa,51.500000,AW.tst,52."
      "500000,AW.tsa,53.500000,AW.dsp,54,AW.sdsp,55,AW.sdt,56.500000,AW.idpt,57,AW.ndsp,58,AW."
      "pflag,59,AW.ptof,60.500000,AW.lsta,61.500000,AW.pdt,62.500000,AW.pda,63.500000,AW.dtoff,64."
      "500000,AW.degrade,65,AW.modoff,66.500000,AW.bdtime,67.500000,AW.rul,68.500000,AW.soh,69."
      "500000,AW.ph,70.500000,AW.bd,71.500000,AW.eol,72.500000,\n";
  EXPECT_EQ(WriteAw(aw), expected);
  AW back;
  EXPECT_EQ(RESTOAW(*ctx_, pw_, &back), 0);
  EXPECT_TRUE(SameBits(back, aw));
}

TEST_F(CheckpointTest, AwFileOrderDiffersFromRecordOrder) {
  AW aw;
  aw.FDC = 1.5;
  aw.FDNM = 2.5;
  aw.PIFFSMOD = 6;
  // A whole number in a double field: it must still be printed with six decimals, whereas the
  // integer PIFFSMOD is printed as plain 6.
  aw.ffs = 40;
  std::string line = WriteAw(aw);
  EXPECT_EQ(line.rfind("AW.PLSTAT,0,AW.FDNM,2.500000,AW.FDC,1.500000,AW.FDZ,0.000000,"
                       "AW.FDNV,0.000000,AW.PIFFSMOD,6,AW.FFPFAIL,0.000000,AW.FDCPTS,0,",
                       0),
            0u);
  EXPECT_NE(line.find(",AW.fflv,0.000000,AW.ffs,40.000000,AW.ffin,"), std::string::npos);
}

// One field's way through the line: set changes it in a new record, text must appear in the
// written line, and check looks at the same field after the read-back.
struct AwValueCase {
  std::string name;
  std::function<void(AW&)> set;
  std::string text;  // expected in the line
  std::function<void(const AW&)> check;
};

TEST_F(CheckpointTest, AwValuesKeepSixDecimals) {
  // The line keeps six decimals, so 1.23456789 comes back as 1.234568, while 1e100 is printed in
  // full and returns exactly; the text here matches only its leading digits. NaN is tested with
  // isnan because it never equals itself.
  const std::vector<AwValueCase> cases = {
      {"fdctot rounded", [](AW& aw) { aw.fdctot = 1.23456789; }, ",AW.fdctot,1.234568,",
       [](const AW& aw) { EXPECT_EQ(aw.fdctot, 1.234568); }},
      {"tiny positive", [](AW& aw) { aw.ffp = 0.0000004; }, ",AW.ffp,0.000000,",
       [](const AW& aw) {
         EXPECT_EQ(aw.ffp, 0.0);
         // Zero and negative zero compare equal, so the sign needs a test of its own. It survives
         // because "-0.000000" is written with its minus.
         EXPECT_FALSE(std::signbit(aw.ffp));
       }},
      {"tiny negative", [](AW& aw) { aw.ffp = -0.0000004; }, ",AW.ffp,-0.000000,",
       [](const AW& aw) {
         EXPECT_EQ(aw.ffp, 0.0);
         EXPECT_TRUE(std::signbit(aw.ffp));
       }},
      {"negative int", [](AW& aw) { aw.sdsp = -1; }, ",AW.sdsp,-1,",
       [](const AW& aw) { EXPECT_EQ(aw.sdsp, -1); }},
      {"large double", [](AW& aw) { aw.eol = 1e100; }, ",AW.eol,1000000000000000015902",
       [](const AW& aw) { EXPECT_EQ(aw.eol, 1e100); }},
      {"infinity", [](AW& aw) { aw.rul = -INFINITY; }, ",AW.rul,-inf,",
       [](const AW& aw) { EXPECT_EQ(aw.rul, -INFINITY); }},
      {"nan", [](AW& aw) { aw.ph = NAN; }, ",AW.ph,nan,",
       [](const AW& aw) { EXPECT_TRUE(std::isnan(aw.ph)); }},
  };
  for (const AwValueCase& c : cases) {
    AW aw;
    c.set(aw);
    EXPECT_NE(WriteAw(aw).find(c.text), std::string::npos) << c.name;
    AW back;
    EXPECT_EQ(RESTOAW(*ctx_, pw_, &back), 0) << c.name;
    c.check(back);
  }
}

// The AW counterpart of RestoreCase, with the same use of an absent file and of the {FILE}
// placeholder.
struct AwRestoreCase {
  std::string name;
  std::optional<std::string> file;
  int rc;
  std::string message;
  std::function<void(const AW&)> check;
};

TEST_F(CheckpointTest, AwHandEditedAndDamagedFiles) {
  // Two fields start away from zero, so a field that was kept can be told from one that was reset.
  AW start;
  start.tst = 12.5;
  start.fd = 3.0;
  // Numbers are read as far as they make sense: 2.9 gives 2 in an integer field, "12abc" gives 12
  // and "abc" gives 0, all without a message. Only an unknown key or a file that cannot be opened
  // is reported.
  const std::vector<AwRestoreCase> cases = {
      {"int from 1.000000", "AW.PLSTAT,1.000000,\n", 0, "",
       [](const AW& aw) { EXPECT_EQ(aw.PLSTAT, 1); }},
      {"int from 2.9", "AW.PIFFSMOD,2.9,\n", 0, "",
       [](const AW& aw) { EXPECT_EQ(aw.PIFFSMOD, 2); }},
      {"double from 1e3", "AW.PITTFF,1e3,\n", 0, "",
       [](const AW& aw) { EXPECT_EQ(aw.PITTFF, 1000.0); }},
      {"double from 12abc", "AW.PITTFF,12abc,\n", 0, "",
       [](const AW& aw) { EXPECT_EQ(aw.PITTFF, 12.0); }},
      {"double not a number", "AW.PITTFF,abc,\n", 0, "",
       [](const AW& aw) { EXPECT_EQ(aw.PITTFF, 0.0); }},
      {"missing pair keeps the field", "AW.t1,4.000000,\n", 0, "",
       [](const AW& aw) {
         EXPECT_EQ(aw.t1, 4.0);
         EXPECT_EQ(aw.tst, 12.5);
       }},
      {"exact match only", "AW.fd,7.000000,\n", 0, "",
       [](const AW& aw) {
         EXPECT_EQ(aw.fd, 7.0);
         // AW.fd is also the beginning of AW.fdc, AW.fdctot and others; fdc staying at 0 shows
         // that keys are compared whole.
         EXPECT_EQ(aw.fdc, 0.0);
       }},
      {"later pair counts", "AW.fd,7,AW.fd,8,\n", 0, "",
       [](const AW& aw) { EXPECT_EQ(aw.fd, 8.0); }},
      {"upper-case key", "AW.FFS,50.000000,\n", 8,
       " E08SAW: Invalid/missing keyword: AW.FFS: {FILE}\n",
       [](const AW& aw) { EXPECT_EQ(aw.ffs, 0.0); }},
      {"unknown key before a good pair", "AW.x,1,AW.fd,2,\n", 0,
       " E08SAW: Invalid/missing keyword: AW.x: {FILE}\n",
       [](const AW& aw) { EXPECT_EQ(aw.fd, 2.0); }},
      {"empty file", "", 0, "", [](const AW& aw) { EXPECT_EQ(aw.fd, 3.0); }},
      {"missing file", std::nullopt, 8, " E08RAW: Unable to open: {FILE}\n",
       [](const AW& aw) { EXPECT_EQ(aw.tst, 12.5); }},
  };
  for (const AwRestoreCase& c : cases) {
    // Needed here because the missing-file case comes last: without the removal it would read the
    // empty file of the case before and return 0 instead of 8.
    fs::remove(AwPath());
    if (c.file) olbek::testing::WriteFile(AwPath(), *c.file);
    AW aw = start;
    EXPECT_EQ(RESTOAW(*ctx_, pw_, &aw), c.rc) << c.name;
    std::string message = c.message;
    if (size_t at = message.find("{FILE}"); at != std::string::npos) {
      message.replace(at, 6, AwPath());
    }
    EXPECT_EQ(Console(), message) << c.name;
    c.check(aw);
  }
}

}  // namespace
}  // namespace olbek::checkpoint

namespace olbek::checkpoint {
namespace {

// Ledger lines as written and as read back: a print is taken only whole;
// an entry without one (an earlier version's, or a damaged print) keeps its
// output length and gets position -1.
TEST(LedgerTest, EntriesAndPrintsAreReadOnlyWhole) {
  const olbek::testing::TempRoot tmp;
  const std::string path = (tmp / "S.ledger").string();
  // A print counts only with a position that is not negative and two groups of 16 hex digits. The
  // damaged lines drop a part, use the letter g, shorten a group to "0ff" or give the position a
  // minus sign.
  const struct {
    std::string line;
    int64_t committed;
    int64_t position;
    uint64_t head, tail;
  } cases[] = {
      {"1,40213,6000,00000000000000ff,0123456789abcdef", 40213, 6000, 0xff, 0x0123456789abcdef},
      {"1,40213", 40213, -1, 0, 0},
      {"1,40213,6000", 40213, -1, 0, 0},
      {"1,40213,6000,00000000000000ff", 40213, -1, 0, 0},
      {"1,40213,6000,00000000000000fg,0123456789abcdef", 40213, -1, 0, 0},
      {"1,40213,6000,0ff,0123456789abcdef", 40213, -1, 0, 0},
      {"1,40213,-6,00000000000000ff,0123456789abcdef", 40213, -1, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    olbek::testing::WriteFile(path, "SEQ,7\n" + c.line + "\n");
    Ledger ledger;
    ReadLedger(path, &ledger);
    EXPECT_EQ(ledger.seq, 7u);
    // ASSERT, because entries[0] below would be out of range if the line had been dropped.
    ASSERT_EQ(ledger.entries.size(), 1u);
    const Ledger::Entry& e = ledger.entries[0];
    EXPECT_EQ(e.id, "1");
    EXPECT_EQ(e.committed, c.committed);
    // A rejected print leaves -1 here and zeros in head and tail; the output length checked above
    // is kept all the same.
    EXPECT_EQ(e.committed_print.position, c.position);
    EXPECT_EQ(e.committed_print.head, c.head);
    EXPECT_EQ(e.committed_print.tail, c.tail);
    // Written back as read: the print only where one was read whole.
    platform::OutputFile out;
    ASSERT_TRUE(out.OpenWrite(path));
    // The sequence number is passed beside the ledger, so the 7 that was read is given back to
    // keep the first line the same.
    WriteLedger(out, ledger, ledger.seq);
    ASSERT_TRUE(out.Close());
    // A damaged print is not copied through: "1,40213,6000" is written back as "1,40213".
    std::string kept = c.position >= 0 ? c.line : "1,40213";
    EXPECT_EQ(olbek::testing::ReadFile(path), "SEQ,7\n" + kept + "\n");
  }
}

}  // namespace
}  // namespace olbek::checkpoint
