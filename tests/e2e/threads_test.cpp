// All cores in one run: a system whose nodes run on several threads writes
// the same rows, checkpoints, console and run log, byte for byte, as one
// thread taking the nodes in turn. The nodes differ in length, so they end
// in different passes; their inputs cross the loop's rounds of passes, and
// one node logs enough invalid lines to stop its rounds early.
#include <gtest/gtest.h>

#include <cstdlib>

#include "e2e/e2e_util.h"
#include "test_util.h"

namespace olbek::e2e {
namespace {

constexpr int kNodes = 7;

std::string NodeInput(int k) {
  std::string text;
  const int lines = 1500 + 1700 * k;  // 3,200 to 13,400 lines
  for (int t = 1; t <= lines; ++t) {
    // Node 3 has an invalid line every other line: two messages each.
    if (k == 3 && t % 2 == 0 && t < 9000) {
      text += "DT,DA\n";
      continue;
    }
    double rise = t < lines / 3 ? 0 : (t - lines / 3) * 0.02 * k;
    text += std::to_string(t) + " " + std::to_string(100 + rise) + "\n";
  }
  return text;
}

void WriteSystem(const TempRoot& root) {
  root.MakeLayout();
  std::string sdef;
  for (int k = 1; k <= kNodes; ++k) {
    std::string name = std::string("N") += std::to_string(k);  // GCC 12 warns on "N" + ...
    sdef += "NDNUMID = " + std::to_string(k) + " ;\nNDFNAME = " + name + ".txt ;\n";
    WriteFile(root / ("OLBEK/DEFS/NDEF/" + name + ".txt"),
              "INFILE = " + name + " ;\nFDCPTS = 10\nPIFFSMOD = " + std::to_string(1 + k % 6) +
                  "\nENDDEF\n");
    WriteFile(root / ("OLBEK/DATA/DINP/" + name + ".txt"), NodeInput(k));
  }
  WriteFile(root / "OLBEK/DEFS/SDEF/S.txt", sdef + "ENDDEF\n");
}

struct Outcome {
  std::vector<int> statuses;
  std::string console;
  std::map<std::string, std::string> files;  // every file of the root, logs unstamped
};

// A build in mode 0, then a positive-mode sequence to the end, on `threads`.
Outcome RunSequence(const char* threads) {
  TempRoot root;
  WriteSystem(root);
  setenv("OLBEK_THREADS", threads, 1);
  Outcome o;
  const std::vector<std::vector<std::string>> runs = {{"S", "2", "0", "1"},
                                                      {"S", "2", "5000", "1"},
                                                      {"S", "2", "5000", "0"},
                                                      {"S", "2", "5000", "0"},
                                                      {"S", "2", "5000", "0"}};
  for (std::vector<std::string> args : runs) {
    args.push_back(root.str());
    RunResult r = RunProgram(args, root.str());
    o.statuses.push_back(r.status);
    o.console += ReplaceAll(r.out, root.str(), "{ROOT}");
  }
  unsetenv("OLBEK_THREADS");
  ExpectLedgersMatchOutputs(root.path());
  o.files = ListTree(root.path());
  for (auto& [name, text] : o.files) {
    text = ReplaceAll(text, root.str(), "{ROOT}");
    if (name.find("DATA/LOG/") != std::string::npos) text = StripTimeStamps(text);
  }
  return o;
}

TEST(Threads, ManyThreadsWriteExactlyWhatOneThreadWrites) {
  const Outcome one = RunSequence("1");
  for (const char* threads : {"3", "16"}) {
    SCOPED_TRACE(std::string("OLBEK_THREADS=") + threads);
    const Outcome many = RunSequence(threads);
    EXPECT_EQ(many.statuses, one.statuses);
    EXPECT_EQ(FirstDifference(one.console, many.console), "") << "console";
    ExpectSameFiles(one.files, many.files);
  }
  // The sequence did what it is meant to: every kind of message occurred.
  for (const char* text : {" E08DTA: ", " I00CP1: Pausing node: ", " I00MN3: Activated node: ",
                           " I00MN5: Input end-of-file for: ", " W04MN6: "}) {
    EXPECT_NE(one.console.find(text), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace olbek::e2e
