// Replays the recorded end-to-end cases byte for byte: after every run of a
// case, every file under the root, the console output and the exit status
// must be exactly those recorded (with the root path as {ROOT} and the run
// log's time stamps removed).
#include <gtest/gtest.h>

#include "e2e/e2e_util.h"

namespace olbek::e2e {
namespace {

fs::path GoldenDir() { return fs::path(OLBEK_SHARED_DIR) / "golden"; }

std::vector<std::vector<std::string>> ReadRuns(const fs::path& file) {
  std::vector<std::vector<std::string>> runs;
  std::istringstream in(ReadFile(file));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<std::string> args;
    std::string w;
    while (words >> w) args.push_back(w);
    if (!args.empty()) runs.push_back(args);
  }
  return runs;
}

// The tree as recorded: the root path written as {ROOT}, run logs unstamped.
std::map<std::string, std::string> Normalised(const fs::path& root) {
  ExpectLedgersMatchOutputs(root);
  auto files = ListTree(root);
  // The recordings hold the files a run produces for its users.
  std::erase_if(files, [](const auto& file) { return olbek::testing::IsBookkeeping(file.first); });
  for (auto& [name, text] : files) {
    text = ReplaceAll(text, root.string(), "{ROOT}");
    if (name.find("DATA/LOG/") != std::string::npos) text = StripTimeStamps(text);
  }
  return files;
}

class GoldenCase : public ::testing::TestWithParam<std::string> {};

TEST_P(GoldenCase, EveryRunMatchesTheRecording) {
  fs::path dir = GoldenDir() / GetParam();
  if (!fs::exists(dir / "runs.txt")) GTEST_SKIP() << "no recorded case at " << dir;
  TempRoot root;
  CopyTree(dir / "input", root.path());
  auto runs = ReadRuns(dir / "runs.txt");
  ASSERT_FALSE(runs.empty());
  for (size_t k = 1; k <= runs.size(); ++k) {
    SCOPED_TRACE("run " + std::to_string(k));
    std::vector<std::string> args = runs[k - 1];
    args.push_back(root.str());
    RunResult r = RunProgram(args, root.str());
    std::string n = std::to_string(k);
    EXPECT_EQ(ReplaceAll(r.out, root.str(), "{ROOT}"), ReadFile(dir / ("stdout-" + n + ".txt")));
    EXPECT_EQ(std::to_string(r.status) + "\n", ReadFile(dir / ("exit-" + n + ".txt")));
    auto expected = ListTree(dir / ("after-" + n));
    auto actual = Normalised(root.path());
    for (const auto& [name, text] : expected) {
      auto it = actual.find(name);
      if (it == actual.end()) {
        ADD_FAILURE() << "missing file " << name;
        continue;
      }
      EXPECT_EQ(it->second, text) << "file " << name;
    }
    for (const auto& [name, text] : actual) {
      EXPECT_TRUE(expected.count(name)) << "unexpected file " << name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Recorded, GoldenCase, ::testing::Values("lifecycle", "engine", "errors"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace olbek::e2e
