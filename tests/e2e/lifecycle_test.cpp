// End-to-end runs of small systems across runs: pausing and continuing,
// restarts, nodes in error, missing data sets, bad input lines, damaged
// checkpoints and the command line, checked through the files, the console
// lines and the exit status.
#include <gtest/gtest.h>

#include "e2e/e2e_util.h"

namespace olbek::e2e {
namespace {

// One node as WriteSystem lays it out, filled in field order, as in {"1", "A", Lines(3), ""}.
// Nodes in one system need different names, because the NDEF and the input data set are both named
// after it and a second node would overwrite the first one's files.
struct NodeDef {
  std::string id;
  std::string name;   // NDEF and input data set name
  std::string data;   // input data set content ("" writes none)
  std::string extra;  // further NDEF lines
};

// Input lines "t 100+t/10" for t = 1..n.
std::string Lines(int n) {
  std::string s;
  // Dividing by 10.0 keeps the fraction, and to_string prints six decimals, so t = 1 gives "1
  // 100.100000" and a line end, 13 bytes. The byte length matters where a test compares it with a
  // saved input position.
  for (int t = 1; t <= n; ++t) s += std::to_string(t) + " " + std::to_string(100 + t / 10.0) + "\n";
  return s;
}

// GoogleTest constructs a new fixture for each test, so each starts with its own root, and runs
// within one test share state only through the files there.
class Lifecycle : public ::testing::Test {
 protected:
  void SetUp() override { root_.MakeLayout(); }

  // Writes definitions and input only. Checkpoints and outputs of earlier runs stay, so a test can
  // change the system between two runs.
  void WriteSystem(const std::vector<NodeDef>& nodes, const std::string& sdef = "S") {
    std::string text = "% test system\n";
    for (const auto& n : nodes) {
      text += "NDNUMID = " + n.id + " ;\nNDFNAME = " + n.name + ".txt ;\n";
      WriteFile(root_ / ("OLBEK/DEFS/NDEF/" + n.name + ".txt"),
                "INFILE = " + n.name + " ;\nFDCPTS = 2\n" + n.extra + "ENDDEF\n");
      // Empty data skips the write but does not remove a file left by an earlier call.
      if (!n.data.empty()) WriteFile(root_ / ("OLBEK/DATA/DINP/" + n.name + ".txt"), n.data);
    }
    WriteFile(root_ / ("OLBEK/DEFS/SDEF/" + sdef + ".txt"), text + "ENDDEF\n");
  }

  // Runs "UD_OLBEK S LOG MODE BUILD ROOT" with console messages (log switch 0).
  RunResult Run(const std::string& mode, const std::string& build, const std::string& sdef = "S") {
    return RunProgram({sdef, "0", mode, build, root_.str()}, root_.str());
  }

  std::string Cpt(const std::string& file) { return ReadFile(root_ / ("OLBEK/DATA/CPT/" + file)); }
  std::string Out(const std::string& id, const std::string& name, const std::string& sdef = "S") {
    // Id 1, name A and system S give ND_1_DW_S_A_OUT.csv.
    return ReadFile(root_ / ("OLBEK/DATA/DOUT/ND_" + id + "_DW_" + sdef + "_" + name + "_OUT.csv"));
  }
  std::string Path(const std::string& rel) { return (root_ / rel).string(); }

  static std::vector<double> Times(const std::string& csv) { return RowTimes(csv); }
  static std::vector<double> Range(int from, int to) { return TimeRange(from, to); }
  static std::string Field(const std::string& cpt, const std::string& key) {
    return CptField(cpt, key);
  }

  TempRoot root_;
};

TEST_F(Lifecycle, PausedNodeContinuesAcrossRunsAndNeverRepeatsARow) {
  WriteSystem({{"1", "U1", Lines(12), ""}});
  struct Step {
    const char* build;
    int rows;
    const char* status;
    const char* console;  // a line the run must print
    int exit;
  };
  // The steps depend on their order, as each run picks up the checkpoint the one before it saved.
  // Twelve lines at five a run give 5, 10 and then 12 rows, and the fourth run finds nothing left.
  const Step steps[] = {
      {"1", 5, "3", " I00CP1: Pausing node: ND_1_DW_S.cpt\n", 0},
      {"0", 10, "3", " I00MN3: Activated node: ND_1_DW_S.cpt\n", 0},
      // Lines 11 and 12, then end of data: saved as EOD at its end.
      {"0", 12, "2", " I00MN5: Input end-of-file for: ", 0},
      // Nothing new: continues at its end and writes no row twice.
      {"0", 12, "2", " W04MN6: No input data processed\n", 4},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string("build ") + s.build + " rows " + std::to_string(s.rows));
    RunResult r = Run("5", s.build);
    EXPECT_EQ(r.status, s.exit) << r.out;
    EXPECT_NE(r.out.find(s.console), std::string::npos) << r.out;
    // The output is checked from row 1 after every run, so a lost, repeated or overwritten row
    // shows up at the step that caused it.
    EXPECT_EQ(Times(Out("1", "U1")), Range(1, s.rows));
    EXPECT_EQ(Field(Cpt("ND_1_DW_S.cpt"), "DW.STATUS"), s.status);
    // This stays 5 even in the runs that process two rows or none.
    EXPECT_EQ(Field(Cpt("ND_1_DW_S.cpt"), "DW.FCLOSE"), "5");
  }
  // The saved position is a byte offset: nine lines of 13 bytes and three of 14 make 159, the
  // whole input.
  EXPECT_EQ(Field(Cpt("ND_1_DW_S.cpt"), "DW.INPSN"), std::to_string(Lines(12).size()));
}

TEST_F(Lifecycle, TwoNodesInterleaveUntilBothReachTheirEnd) {
  WriteSystem({{"1", "A", Lines(3), ""}, {"2", "B", Lines(5), ""}});
  RunResult r = Run("0", "1");
  EXPECT_EQ(r.status, 0);
  // The whole console text is compared, so one extra line fails the test. A has three lines
  // against B's five, so its end-of-file message comes first.
  EXPECT_EQ(r.out,
            " I00ST6: Started node: ND_1_DW_S.cpt\n"
            " I00ST6: Started node: ND_2_DW_S.cpt\n"
            " I00MN5: Input end-of-file for: " +
                Path("OLBEK/DATA/DINP/A.txt") +
                "\n"
                " I00MN5: Input end-of-file for: " +
                Path("OLBEK/DATA/DINP/B.txt") +
                "\n"
                " I00MN9: UD_OLBEK program is ended\n");
  std::string a = Out("1", "A");
  EXPECT_EQ(a.rfind("FLAG,DT,DA,", 0), 0u) << "build mode writes the header";
  EXPECT_EQ(Times(a), Range(1, 3));
  EXPECT_EQ(Times(Out("2", "B")), Range(1, 5));
}

TEST_F(Lifecycle, RunModeWithoutCheckpointBuildsWithoutHeader) {
  WriteSystem({{"1", "A", Lines(4), ""}});
  RunResult r = Run("0", "0");
  EXPECT_EQ(r.status, 0);
  // There was no SDEF checkpoint before this run, so nothing may be reported as replaced, although
  // the run does create one.
  EXPECT_EQ(r.out.find("Replacing"), std::string::npos);
  EXPECT_EQ(Cpt("S.cpt"), "1,A\n");
  std::string a = Out("1", "A");
  EXPECT_EQ(a.find("FLAG"), std::string::npos);
  EXPECT_EQ(Times(a), Range(1, 4));
}

TEST_F(Lifecycle, BuildOverAnExistingCheckpointReplacesIt) {
  WriteSystem({{"1", "A", Lines(2), ""}});
  ASSERT_EQ(Run("0", "1").status, 0);
  WriteSystem({{"1", "A", Lines(2), ""}, {"2", "B", Lines(3), ""}});
  RunResult r = Run("0", "1");
  // The search is anchored at position 0, so the replacement message has to be the very first
  // output.
  EXPECT_EQ(r.out.rfind(" I00CBS: Replacing SDEF: S\n", 0), 0u) << r.out;
  EXPECT_EQ(Cpt("S.cpt"), "1,A\n2,B\n");
  EXPECT_EQ(Times(Out("2", "B")), Range(1, 3));
}

TEST_F(Lifecycle, ModeZeroRestartsActiveAndFinishedNodesFromTheirFirstLine) {
  // The sizes put the nodes in different states under mode 4: A's three lines run out before the
  // pause, while B still has four of its eight left.
  WriteSystem({{"1", "A", Lines(3), ""}, {"2", "B", Lines(8), ""}});
  // Mode 4: A reaches its end (saved EOD), B is paused after 4 pairs.
  ASSERT_EQ(Run("4", "1").status, 0);
  EXPECT_EQ(Field(Cpt("ND_1_DW_S.cpt"), "DW.STATUS"), "2");
  EXPECT_EQ(Field(Cpt("ND_2_DW_S.cpt"), "DW.STATUS"), "3");
  // Mode 0: the finished node starts afresh (ST6), the paused one continues.
  RunResult r = Run("0", "0");
  EXPECT_NE(r.out.find(" I00ST6: Started node: ND_1_DW_S.cpt\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" I00MN3: Activated node: ND_2_DW_S.cpt\n"), std::string::npos);
  // A restart has to empty the old output, or A would show its three rows twice. B must keep rows
  // 1 to 4 and gain 5 to 8.
  EXPECT_EQ(Times(Out("1", "A")), Range(1, 3));
  EXPECT_EQ(Times(Out("2", "B")), Range(1, 8));
  // A's checkpoint now says ACTIVE (mode 0 writes none while it runs): the
  // next run restarts it from line 1 into an emptied output, without ST6.
  EXPECT_EQ(Field(Cpt("ND_1_DW_S.cpt"), "DW.STATUS"), "1");
  r = Run("0", "0");
  EXPECT_EQ(r.out.find("ST6: Started node: ND_1"), std::string::npos) << r.out;
  EXPECT_EQ(Times(Out("1", "A")), Range(1, 3));
}

TEST_F(Lifecycle, NodeInErrorStaysOutUntilABuild) {
  WriteSystem({{"1", "A", Lines(3), ""}});
  // The output data set cannot be created: a directory stands at its path.
  std::string out = Path("OLBEK/DATA/DOUT/ND_1_DW_S_A_OUT.csv");
  // The directory stays in place through the second run and must be removed before the rebuild,
  // which would otherwise fail to open its output again.
  fs::create_directories(out);
  RunResult r = Run("0", "1");
  EXPECT_EQ(r.status, 8);
  EXPECT_NE(r.out.find(" E08ST5: Unable to open: " + out + "\n"), std::string::npos) << r.out;
  EXPECT_EQ(Field(Cpt("ND_1_DW_S.cpt"), "DW.STATUS"), "4");
  // Without a build the node in error is not tried again; the run only warns, naming its PW
  // checkpoint.
  r = Run("0", "0");
  EXPECT_NE(r.out.find(" W04ST0: Node is not started: ND_1_PW_S.cpt\n"), std::string::npos);
  fs::remove(out);
  r = Run("0", "1");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Times(Out("1", "A")), Range(1, 3));
}

TEST_F(Lifecycle, MissingInputDataSetLeavesTheNodeOut) {
  WriteSystem({{"1", "A", Lines(2), ""}, {"2", "GONE", "", ""}});
  RunResult r = Run("0", "1");
  // One node left out is enough for status 8, even though the other node runs to its end.
  EXPECT_EQ(r.status, 8);
  EXPECT_NE(r.out.find(" E08ST1: Unable to open: " + Path("OLBEK/DATA/DINP/GONE.txt") +
                       "\n I00ST2: Node is not started: ND_2_PW_S.cpt\n"),
            std::string::npos)
      << r.out;
  // Its checkpoints stay as the build wrote them.
  EXPECT_EQ(Field(Cpt("ND_2_DW_S.cpt"), "DW.STATUS"), "0");
  EXPECT_EQ(Times(Out("1", "A")), Range(1, 2));
}

TEST_F(Lifecycle, PausedNodeWhoseOutputCannotOpenGoesToError) {
  WriteSystem({{"1", "A", Lines(6), ""}});
  ASSERT_EQ(Run("3", "1").status, 0);
  // The node is paused after three of six lines, so the next run reopens its output while
  // continuing it. That is why the failure is reported as MN8 and not as the ST5 of a node being
  // started.
  fs::remove_all(root_ / "OLBEK/DATA/DOUT");
  RunResult r = Run("3", "0");
  EXPECT_EQ(r.status, 8);
  EXPECT_NE(r.out.find(" E08MN8: Unable to open: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" W04MN8: ERROR set for node: ND_1_DW_S.cpt\n"), std::string::npos);
}

TEST_F(Lifecycle, EmptyLineEndsTheDataAtTheSamePlaceEveryRun) {
  WriteSystem({{"1", "A", "1 100\n2 100\n\n3 100\n", ""}});
  RunResult r = Run("5", "1");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Times(Out("1", "A")), Range(1, 2));
  // Two lines of six bytes each: the position stays in front of the empty line, so the next run
  // meets it again and the line "3 100" is never reached.
  EXPECT_EQ(Field(Cpt("ND_1_DW_S.cpt"), "DW.INPSN"), "12");
  r = Run("5", "0");
  EXPECT_EQ(r.status, 4);
  EXPECT_NE(r.out.find(" W04MN6: No input data processed\n"), std::string::npos);
  EXPECT_EQ(Times(Out("1", "A")), Range(1, 2));
}

TEST_F(Lifecycle, InvalidLineIsSkippedAndTheLinesAfterItAreProcessed) {
  WriteSystem({{"1", "A", "1 100\nDT,DA\n2 100\n3 100\n", ""}});
  RunResult r = Run("0", "1");
  EXPECT_EQ(r.status, 8);
  // The expected text runs straight on into the end-of-file message, so the bad line is reported
  // once and nothing else is printed in between.
  EXPECT_NE(r.out.find(" E08DTA: Error processing: " + Path("OLBEK/DATA/DINP/A.txt") +
                       "\n E08DTA: Input data is not valid: DT,DA\n I00MN5"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(Times(Out("1", "A")), Range(1, 3));
}

TEST_F(Lifecycle, RefusedEngineCallsAreReportedAndStillWriteRows) {
  WriteSystem({{"1", "A", Lines(6), ""}});
  ASSERT_EQ(Run("3", "1").status, 0);
  // A paused node keeps its engine state; a state the engine refuses makes
  // every call of the next run an engine error.
  std::string aw = Cpt("ND_1_AW_S.cpt");
  WriteFile(root_ / "OLBEK/DATA/CPT/ND_1_AW_S.cpt", ReplaceAll(aw, "AW.PLSTAT,1,", "AW.PLSTAT,2,"));
  RunResult r = Run("3", "0");
  EXPECT_EQ(r.status, 8);
  EXPECT_NE(r.out.find(" E08MN7: OLBEK error (RC,RS): (8, 2) for 1ND_1_DW_S.cpt\n"
                       " E08MN7: ERROR set for node: ND_1_DW_S.cpt\n"),
            std::string::npos)
      << r.out;
  std::string out = Out("1", "A");
  // Rows 4 to 6 are written even though the engine refused their calls; the return and reason
  // codes 8 and 2 appear at the end of such rows.
  EXPECT_EQ(Times(out), Range(1, 6));
  EXPECT_NE(out.find(",  8,  2,  8,  2,555\n"), std::string::npos);
}

TEST_F(Lifecycle, UnusableDefinitionsStopBeforeTheLoop) {
  struct Case {
    const char* sdef_text;  // "" writes no SDEF
    const char* expect;
  };
  const Case cases[] = {
      {"", " S12SD1: Unable to open: "},
      {"NDNUMID = 1 ;\nBOGUS = 2 ;\n", " S12SD3: Invalid/missing keyword: BOGUS in "},
      {"% nothing\nENDDEF\n", " S12SD4: No node definition in: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expect);
    // Each case gets a root of its own in place of the fixture's, so a checkpoint left by one case
    // cannot affect the check for S.cpt in the next.
    TempRoot root;
    root.MakeLayout();
    if (*c.sdef_text) WriteFile(root / "OLBEK/DEFS/SDEF/S.txt", c.sdef_text);
    RunResult r = RunProgram({"S", "0", "0", "1", root.str()}, root.str());
    EXPECT_EQ(r.status, 12);
    EXPECT_EQ(r.out.find(c.expect), 0u) << r.out;
    EXPECT_EQ(r.out.find("MN9"), std::string::npos) << "no end message of the loop";
    EXPECT_FALSE(fs::exists(root / "OLBEK/DATA/CPT/S.cpt")) << "nothing committed";
  }
}

TEST_F(Lifecycle, ReadBackLoadsAsManyNodesAsTheFirstNodeSays) {
  WriteSystem({{"1", "A", Lines(2), ""}, {"2", "B", Lines(2), ""}});
  ASSERT_EQ(Run("0", "1").status, 0);
  std::string pw = Cpt("ND_1_PW_S.cpt");
  // S.cpt still lists both nodes; only the count in the first node's PW checkpoint drops from 2 to
  // 1. The run then ignores node 2 without an error, and B's data set is never mentioned.
  WriteFile(root_ / "OLBEK/DATA/CPT/ND_1_PW_S.cpt", ReplaceAll(pw, ",SNN,2,", ",SNN,1,"));
  RunResult r = Run("0", "0");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.find("B.txt"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("A.txt"), std::string::npos);
}

TEST_F(Lifecycle, DamagedSdefCheckpointIsReportedInTheExitStatus) {
  WriteSystem({{"1", "A", Lines(2), ""}, {"2", "B", Lines(2), ""}});
  ASSERT_EQ(Run("0", "1").status, 0);
  // The reverse of the test above: the node count still says 2 but the list holds one entry, and
  // this mismatch is reported as damage.
  WriteFile(root_ / "OLBEK/DATA/CPT/S.cpt", "1,A\n");
  RunResult r = Run("0", "0");
  EXPECT_EQ(r.status, 8);
  EXPECT_NE(r.out.find(" E08ND2: SDEF in CPT is damaged: " + Path("OLBEK/DATA/CPT/S.cpt")),
            std::string::npos)
      << r.out;
}

TEST(CommandLine, HelpVersionAndBadArguments) {
  TempRoot root;
  root.MakeLayout();
  auto before = ListTree(root.path());
  RunResult r = RunProgram({"--help"}, root.str());
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("SDEF LOG MODE BUILD ROOT"), std::string::npos);
  r = RunProgram({"--version"}, root.str());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("UD_OLBEK ", 0), 0u);
  // Too few arguments print the usage on standard error and leave standard output empty, unlike
  // the bad values below, which are reported on standard output.
  r = RunProgram({"S", "0", "0"}, root.str());
  EXPECT_EQ(r.status, 12);
  EXPECT_NE(r.err.find("Usage"), std::string::npos);
  EXPECT_TRUE(r.out.empty());

  // In turn: a name of 128 characters, a comma in the root path and a tab in the name. The log
  // switch is 1 here, so the final tree comparison also shows that a refused run leaves no log
  // under the root.
  const std::vector<std::vector<std::string>> bad = {
      {std::string(128, 'N'), "1", "0", "1", root.str()},
      {"S", "1", "0", "1", root.str() + ",x"},
      {"S\tT", "1", "0", "1", root.str()},
  };
  for (const auto& args : bad) {
    r = RunProgram(args, root.str());
    EXPECT_EQ(r.status, 12);
    EXPECT_EQ(r.out.rfind(" S12ARG: Invalid argument: ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(" I00ARG: UD_OLBEK program is ended\n"), std::string::npos);
  }
  EXPECT_EQ(ListTree(root.path()), before) << "nothing written under the root";
}

}  // namespace
}  // namespace olbek::e2e
