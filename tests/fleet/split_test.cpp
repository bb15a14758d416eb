// olbek fleet split: a table line the program would reject is refused with
// its line number and nothing is written; an existing definition or input is
// replaced only with --force; inputs are linked, or copied with --copy, and
// the user's own files never change.
#include <gtest/gtest.h>

#include "fleet/fleet_util.h"

namespace olbek::fleet::testing {
namespace {

using e2e::SnapshotTree;
using olbek::testing::ReadFile;
using olbek::testing::TempRoot;
using olbek::testing::WriteFile;

TEST(FleetSplit, RefusesWhatTheProgramWouldRejectNamingTheLine) {
  struct Case {
    const char* table;  // the lines after the header line
    std::vector<std::string> extra;
    const char* expected;  // after "fleet.csv"
  } cases[] = {
      {"1,u1.txt\n12345678,u2.txt\n", {}, ":3: unit id '12345678' cannot be a node id"},
      {"1,u1.txt\n2;x,u2.txt\n", {}, ":3: unit id '2;x' cannot be a node id"},
      {"a b,u1.txt\n", {}, ":2: unit id 'a b' cannot be a node id"},
      {"1.5,u1.txt\n", {}, ":2: unit id '1.5' gives the NDEF and input name 'UNIT1.5'"},
      {"1,u1.txt\n\n# spare\n1,u2.txt\n", {}, ":5: unit id '1' is also at "},
      {"1,missing.txt\n", {}, ":2: input file "},
      {"1,u1.txt\n2\n", {}, ":3: expected unit_id,input_file[,ndef_template]"},
      {"1,u1.txt,bad.txt,x\n", {}, ":2: expected unit_id,input_file[,ndef_template]"},
      {"1,u1.txt\n2,u2.txt,bad.txt\n", {}, ":3: NDEF template: "},
      {"", {}, "the fleet table lists no unit"},
      {"1,u1.txt\n", {"--prefix", "P.1"}, "--prefix 'P.1' cannot begin an SDEF name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    TempRoot dir;
    WriteFile(dir / "u1.txt", Series(1, 1, 20));
    WriteFile(dir / "u2.txt", Series(2, 1, 20));
    WriteFile(dir / "bad.txt", "FDPTS = 3\nFDXX = 2\n");
    WriteFile(dir / "fleet.csv", std::string("unit_id,input_file\n") + c.table);
    std::vector<std::string> args = {"fleet", "split", (dir / "root").string(),
                                     (dir / "fleet.csv").string()};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    RunResult r = RunTool(args, dir / "run");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    std::string expected = c.expected;
    if (expected[0] == ':') expected = (dir / "fleet.csv").string() + expected;
    EXPECT_NE(r.err.find(expected), std::string::npos) << "expected: " << expected << "\n" << r.err;
    EXPECT_FALSE(fs::exists(dir / "root")) << "a refused table wrote " << dir.str() << "/root";
  }
  // The template's own fault is named by its file and line as well.
  TempRoot dir;
  WriteFile(dir / "u1.txt", Series(1, 1, 20));
  WriteFile(dir / "bad.txt", "FDPTS = 3\nFDXX = 2\n");
  WriteFile(dir / "fleet.csv", "1,u1.txt,bad.txt\n");
  RunResult r = RunTool({"fleet", "split", (dir / "root").string(), (dir / "fleet.csv").string()},
                        dir / "run");
  EXPECT_NE(r.err.find((dir / "bad.txt").string() + ":2: not an engine parameter keyword: 'FDXX'"),
            std::string::npos)
      << r.err;
}

class FleetSplitFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    table_ = WriteFleet(user_dir(), 30, [](int) { return 20; });
    // A file of the user's that an old NDEF of the root links to.
    WriteFile(user_dir() / "precious.txt", "keep me\n");
  }
  fs::path user_dir() const { return dir_ / "user"; }
  std::string root() const { return (dir_ / "root").string(); }
  RunResult Split(std::vector<std::string> extra) {
    std::vector<std::string> args = {"fleet",         "split",  root(),
                                     table_.string(), "--ndef", (user_dir() / "ndef.txt").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunTool(args, dir_ / "run");
  }
  fs::path Input(int unit) const {
    return dir_ / "root/OLBEK/DATA/DINP" / ("UNIT" + std::to_string(unit) + ".txt");
  }

  TempRoot dir_;
  fs::path table_;
};

TEST_F(FleetSplitFiles, LinksByDefaultCopiesOnRequestAndOverwritesOnlyWithForce) {
  const auto user = SnapshotTree(user_dir());
  RunResult r = Split({});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("30 units in 2 systems"), std::string::npos) << r.out;
  // 24 nodes, then the other 6, in the table's order.
  std::string p001 = ReadFile(dir_ / "root/OLBEK/DEFS/SDEF/P001.txt");
  std::string p002 = ReadFile(dir_ / "root/OLBEK/DEFS/SDEF/P002.txt");
  EXPECT_NE(p001.find("NDNUMID = 24 ;\nNDFNAME = UNIT24 ;\nENDDEF\n"), std::string::npos) << p001;
  EXPECT_EQ(p002.find("NDNUMID = 1 ;"), std::string::npos) << p002;
  EXPECT_NE(p002.find("NDNUMID = 25 ;\nNDFNAME = UNIT25 ;\n"), std::string::npos) << p002;
  EXPECT_EQ(ReadFile(dir_ / "root/OLBEK/DEFS/NDEF/UNIT7.txt"),
            "% node 7\nINFILE = UNIT7 ;\nFDCPTS = 10\nFDPTS = 3\nENDDEF\n");
  ASSERT_TRUE(fs::is_symlink(Input(7)));
  EXPECT_EQ(fs::read_symlink(Input(7)), user_dir() / "unit7.txt");
  EXPECT_EQ(SnapshotTree(user_dir()), user);

  // A second split over the same root changes nothing without --force.
  const auto written = SnapshotTree(dir_ / "root");
  r = Split({});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(":2: " + root() + "/OLBEK/DATA/DINP/UNIT1.txt and " + root() +
                       "/OLBEK/DEFS/NDEF/UNIT1.txt exist (--force replaces them)"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("SDEF P002: " + root() + "/OLBEK/DEFS/SDEF/P002.txt exists"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(SnapshotTree(dir_ / "root"), written);

  // With --force and --copy the links become copies; an NDEF that is a link
  // to a file of the user's is replaced, not written through.
  fs::remove(dir_ / "root/OLBEK/DEFS/NDEF/UNIT2.txt");
  fs::create_symlink(user_dir() / "precious.txt", dir_ / "root/OLBEK/DEFS/NDEF/UNIT2.txt");
  const auto user_with_precious = SnapshotTree(user_dir());
  r = Split({"--force", "--copy"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("0 linked, 30 copied"), std::string::npos) << r.out;
  // 30 inputs, 30 NDEFs and 2 SDEFs replaced: both systems start again.
  EXPECT_NE(r.out.find("replaced 62 files; build these systems again (BUILD 1): P001 P002\n"),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(fs::is_symlink(Input(7)));
  EXPECT_EQ(ReadFile(Input(7)), ReadFile(user_dir() / "unit7.txt"));
  EXPECT_FALSE(fs::is_symlink(dir_ / "root/OLBEK/DEFS/NDEF/UNIT2.txt"));
  EXPECT_EQ(SnapshotTree(user_dir()), user_with_precious);
  EXPECT_EQ(ReadFile(user_dir() / "precious.txt"), "keep me\n");

  // Back to links over the copies.
  r = Split({"--force"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(Input(7)));
  EXPECT_EQ(SnapshotTree(user_dir()), user_with_precious);
}

TEST_F(FleetSplitFiles, AnInputAlreadyInTheRootStaysAsItIs) {
  ASSERT_EQ(Split({"--copy"}).status, 0);
  // The unit's own file is the root's input data set: a link to itself would lose it.
  std::string before = ReadFile(Input(1));
  WriteFile(dir_ / "in-place.csv", "1," + Input(1).string() + "\n");
  RunResult r = RunTool({"fleet", "split", root(), (dir_ / "in-place.csv").string(), "--force"},
                        dir_ / "run");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("1 already in place"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::is_symlink(Input(1)));
  EXPECT_EQ(ReadFile(Input(1)), before);
}

}  // namespace
}  // namespace olbek::fleet::testing
