// The order of the messages, checked in every checkout: three nodes whose
// invalid lines, pauses, activations and ends of data fall in different
// passes, run four times; the run log (time stamps removed) and the console
// with each run's exit status must be line for line those recorded in
// tests/data/runlog, where the messages of the nodes interleave pass by
// pass. With OLBEK_RECORD=1 in the environment the test records them instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/e2e_util.h"

namespace olbek::e2e {
namespace {

const fs::path kCase = fs::path(OLBEK_SOURCE_DIR) / "tests/data/runlog";

std::vector<std::vector<std::string>> Runs() {
  std::vector<std::vector<std::string>> runs;
  std::istringstream in(ReadFile(kCase / "runs.txt"));
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::vector<std::string> args;
    for (std::string w; words >> w;) args.push_back(w);
    if (!args.empty()) runs.push_back(args);
  }
  return runs;
}

struct Recording {
  std::string console;  // each run's console after a line "run <k>: exit <status>"
  std::string log;      // the run log, unstamped
};

Recording RunCase(const char* threads) {
  TempRoot root;
  root.MakeLayout();
  CopyTree(kCase / "input", root.path());
  setenv("OLBEK_THREADS", threads, 1);
  Recording rec;
  int k = 0;
  for (std::vector<std::string> args : Runs()) {
    args.push_back(root.str());
    RunResult r = RunProgram(args, root.str());
    rec.console += "run " + std::to_string(++k) + ": exit " + std::to_string(r.status) + "\n";
    rec.console += ReplaceAll(r.out, root.str(), "{ROOT}");
  }
  unsetenv("OLBEK_THREADS");
  rec.log = StripTimeStamps(
      ReplaceAll(ReadFile(root / "OLBEK/DATA/LOG/UD_OLBEK_LOG_S.txt"), root.str(), "{ROOT}"));
  return rec;
}

TEST(RunLog, MessagesOfSeveralNodesComePassByPassAsRecorded) {
  ASSERT_TRUE(fs::exists(kCase / "runs.txt")) << kCase << " is part of every checkout";
  if (const char* record = std::getenv("OLBEK_RECORD"); record && std::string(record) == "1") {
    Recording rec = RunCase("1");
    WriteFile(kCase / "console.txt", rec.console);
    WriteFile(kCase / "log.txt", rec.log);
    GTEST_SKIP() << "recorded the console and the run log in " << kCase;
  }
  const std::string console = ReadFile(kCase / "console.txt"), log = ReadFile(kCase / "log.txt");
  ASSERT_FALSE(log.empty());
  for (const char* threads : {"1", "3"}) {
    SCOPED_TRACE(std::string("OLBEK_THREADS=") + threads);
    Recording rec = RunCase(threads);
    EXPECT_EQ(FirstDifference(console, rec.console), "") << "console.txt";
    EXPECT_EQ(FirstDifference(log, rec.log), "") << "log.txt";
  }
}

}  // namespace
}  // namespace olbek::e2e
