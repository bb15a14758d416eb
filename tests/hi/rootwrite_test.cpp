// Root writer: which ids and names it accepts, the split of a fleet into
// SDEFs of at most 24 nodes, and the settings list it reads.
#include "rootwrite/rootwrite.h"

#include <gtest/gtest.h>

#include "test_util.h"

namespace olbek::rootwrite {
namespace {

using olbek::testing::ReadFile;
using olbek::testing::TempRoot;
using olbek::testing::WriteFile;

// An id and a name have different limits: "12345678" has eight characters and passes only as a
// name, while the dot in "UNIT.1" passes only in an id. A change that merges the two checks breaks
// one of these rows.
TEST(Names, IdsAndNamesTheDefinitionReadersAccept) {
  struct Case {
    const char* text;
    bool id, name;
  } cases[] = {
      {"7", true, true},       {"1234567", true, true}, {"12345678", false, true},
      {"", false, false},      {"a b", false, false},   {"a;b", false, false},
      {"a/b", false, false},   {"a,b", false, false},   {"%1", false, false},
      {"UNIT.1", true, false}, {"a'b", false, false},   {"a\tb", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsNodeId(c.text), c.id) << "id '" << c.text << "'";
    EXPECT_EQ(IsDefName(c.text), c.name) << "name '" << c.text << "'";
  }
}

TEST(Systems, SplitsIntoSdefsOfAtMost24Nodes) {
  TempRoot root;
  std::vector<Node> nodes;
  // Thirty nodes fill one SDEF of 24 and leave six, ids 25 to 30, for the second.
  for (int i = 1; i <= 30; ++i) {
    std::string id = std::to_string(i);
    nodes.push_back(Node{id, "N" + id, "U" + id, {{"FDPTS", "3"}}});
  }
  std::vector<std::string> sdefs;
  std::string err;
  ASSERT_TRUE(WriteSystems(root.str(), "P", nodes, &sdefs, &err)) << err;
  EXPECT_EQ(sdefs, (std::vector<std::string>{"P01", "P02"}));
  std::string p02 = ReadFile(root / "OLBEK/DEFS/SDEF/P02.txt");
  // Node 24 absent here and node 25 present below pin the split from both sides.
  EXPECT_EQ(p02.find("NDNUMID = 24 ;"), std::string::npos) << p02;
  EXPECT_NE(p02.find("NDNUMID = 25 ;\nNDFNAME = N25 ;\n"), std::string::npos) << p02;
  // ENDDEF straight after node 30 shows that nothing follows the last node.
  EXPECT_NE(p02.find("NDNUMID = 30 ;\nNDFNAME = N30 ;\nENDDEF\n"), std::string::npos) << p02;
  // The whole file is compared, so the missing semicolon after the FDPTS value counts as much as
  // the one after INFILE.
  EXPECT_EQ(ReadFile(root / "OLBEK/DEFS/NDEF/N7.txt"),
            "% node 7\nINFILE = U7 ;\nFDPTS = 3\nENDDEF\n");
  for (const char* d : {"OLBEK/DATA/DINP", "OLBEK/DATA/DOUT", "OLBEK/DATA/CPT", "OLBEK/DATA/LOG"}) {
    EXPECT_TRUE(std::filesystem::is_directory(root / d)) << d;
  }
}

TEST(Systems, RefusesWhatTheProgramWouldNotBuild) {
  TempRoot root;
  std::string err;
  std::vector<std::string> sdefs;
  // err is reused by all three calls, so each check looks for text that belongs to its own
  // refusal.
  EXPECT_FALSE(WriteSystems(root.str(), "P", {Node{"12345678", "N", "U", {}}}, &sdefs, &err));
  EXPECT_NE(err.find("node id"), std::string::npos) << err;
  EXPECT_FALSE(WriteSystems(root.str(), "P.x", {Node{"1", "N", "U", {}}}, &sdefs, &err));
  EXPECT_NE(err.find("SDEF name"), std::string::npos) << err;
  EXPECT_FALSE(WriteSystems(root.str(), "P", {Node{"1", "N", "U", {{"FDZ", "-1"}}}}, &sdefs, &err));
  EXPECT_NE(err.find("FDZ"), std::string::npos) << err;
}

TEST(Settings, ReadsNdefStyleLinesAndRefusesOthers) {
  TempRoot dir;
  std::string path = (dir / "params.txt").string();
  // The semicolon is optional, comments and blank lines are skipped, and reading ends at ENDDEF,
  // so FDPTS = 9 must not appear in the result.
  WriteFile(path, "% tuned\nFDNM = 2.5\nPIFFSMOD = 4 ;\n\nENDDEF\nFDPTS = 9\n");
  std::vector<Setting> s;
  std::string err;
  ASSERT_TRUE(ReadSettings(path, &s, &err)) << err;
  EXPECT_EQ(s, (std::vector<Setting>{{"FDNM", "2.5"}, {"PIFFSMOD", "4"}}));
  // The bad keyword stands on the second line so that the reported line number is tested too.
  WriteFile(path, "FDNM = 2.5\nFDNMX = 1\n");
  EXPECT_FALSE(ReadSettings(path, &s, &err));
  EXPECT_NE(err.find(":2: not an engine parameter keyword: 'FDNMX'"), std::string::npos) << err;
  // Exponent notation is refused as a value, though the keyword itself is known.
  WriteFile(path, "FDNM = 1e3\n");
  EXPECT_FALSE(ReadSettings(path, &s, &err));
  EXPECT_NE(err.find(":1: value of FDNM"), std::string::npos) << err;
}

}  // namespace
}  // namespace olbek::rootwrite
