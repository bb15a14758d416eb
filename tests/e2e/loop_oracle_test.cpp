// The loop checked against what it must do, not against itself on one
// thread: a node whose every line is invalid logs two messages per pass, so
// its lane keeps its bound of unwritten messages long before the round's
// end and stops early, right before a pass in which it logs again, while
// the other node goes on, reaches its end of data and stages its
// checkpoints. The console must hold every message once, pass by pass and
// node by node, and the files must be those of the whole input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "e2e/e2e_util.h"

namespace olbek::e2e {
namespace {

// Invalid lines of node 1 (two messages each: far past the 4,096 messages a
// lane keeps) and valid lines of node 2, which ends in a later round.
constexpr int kInvalid = 3000;
constexpr int kValid = 2500;

void WriteSystem(const TempRoot& root) {
  root.MakeLayout();
  WriteFile(root / "OLBEK/DEFS/SDEF/S.txt",
            "NDNUMID = 1 ;\nNDFNAME = X.txt ;\nNDNUMID = 2 ;\nNDFNAME = Y.txt ;\nENDDEF\n");
  WriteFile(root / "OLBEK/DEFS/NDEF/X.txt", "INFILE = X ;\nFDCPTS = 3\nENDDEF\n");
  WriteFile(root / "OLBEK/DEFS/NDEF/Y.txt", "INFILE = Y ;\nFDCPTS = 3\nENDDEF\n");
  std::string x, y;
  for (int p = 1; p <= kInvalid; ++p) {
    x += 'x';
    x += std::to_string(p);
    x += " y\n";
  }
  for (int p = 1; p <= kValid; ++p) {
    y += std::to_string(p);
    y += ' ';
    y += std::to_string(100 + p % 7);
    y += '\n';
  }
  WriteFile(root / "OLBEK/DATA/DINP/X.txt", x);
  WriteFile(root / "OLBEK/DATA/DINP/Y.txt", y);
}

// The console of a build run to the end of both inputs, written down pass
// by pass: node 1's two messages for its line of the pass, each node's end
// of data in the pass after its last line, node 1 before node 2.
std::string ExpectedConsole() {
  const std::string dinp = "{ROOT}/OLBEK/DATA/DINP/";
  std::string text = " I00ST6: Started node: ND_1_DW_S.cpt\n I00ST6: Started node: ND_2_DW_S.cpt\n";
  for (int pass = 1; pass <= std::max(kInvalid, kValid) + 1; ++pass) {
    if (pass <= kInvalid) {
      text += " E08DTA: Error processing: " + dinp + "X.txt\n";
      text += " E08DTA: Input data is not valid: x";
      text += std::to_string(pass);
      text += " y\n";
    } else if (pass == kInvalid + 1) {
      text +=
          " I00MN5: Input end-of-file for: " + dinp + "X.txt\n W04MN6: No input data processed\n";
    }
    if (pass == kValid + 1) text += " I00MN5: Input end-of-file for: " + dinp + "Y.txt\n";
  }
  return text + " I00MN9: UD_OLBEK program is ended\n";
}

TEST(LoopOracle, ALaneStoppedEarlyLosesNoMessageNoRowAndNoCheckpoint) {
  const std::string expected = ExpectedConsole();
  for (const char* threads : {"1", "2"}) {
    SCOPED_TRACE(std::string("OLBEK_THREADS=") + threads);
    TempRoot root;
    WriteSystem(root);
    setenv("OLBEK_THREADS", threads, 1);
    RunResult r = RunProgram({"S", "0", "10001", "1", root.str()}, root.str());
    unsetenv("OLBEK_THREADS");
    EXPECT_EQ(r.status, 8);
    EXPECT_EQ(FirstDifference(expected, ReplaceAll(r.out, root.str(), "{ROOT}")), "") << "console";
    // Both nodes committed at their end: nothing staged or recorded is left.
    for (const auto& [name, text] : ListTree(root / "OLBEK/DATA/CPT")) {
      EXPECT_FALSE(name.ends_with(".tmp") || name.ends_with(".commit")) << name << " left";
    }
    const std::string cpt = root.str() + "/OLBEK/DATA/CPT/";
    const std::string x = ReadFile(cpt + "ND_1_DW_S.cpt"), y = ReadFile(cpt + "ND_2_DW_S.cpt");
    EXPECT_EQ(CptField(x, "DW.STATUS"), "2") << x;
    EXPECT_EQ(CptField(y, "DW.STATUS"), "2") << y;
    EXPECT_EQ(CptField(x, "DW.INPSN"),
              std::to_string(fs::file_size(root / "OLBEK/DATA/DINP/X.txt")));
    EXPECT_EQ(CptField(y, "DW.INPSN"),
              std::to_string(fs::file_size(root / "OLBEK/DATA/DINP/Y.txt")));
    const std::string dout = root.str() + "/OLBEK/DATA/DOUT/";
    EXPECT_EQ(RowTimes(ReadFile(dout + "ND_1_DW_S_X_OUT.csv")), std::vector<double>{});
    EXPECT_EQ(RowTimes(ReadFile(dout + "ND_2_DW_S_Y_OUT.csv")), TimeRange(1, kValid));
    ExpectLedgersMatchOutputs(root.path());
  }
}

}  // namespace
}  // namespace olbek::e2e
