// End-to-end test of the examples' failure without their data: the C-MAPSS
// example must fail (not end quietly with status 0) and tell the user the
// option that names the data and where the data come from.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/e2e_util.h"

namespace {

using olbek::e2e::Quote;
using olbek::e2e::RunResult;
using olbek::e2e::RunShell;
using olbek::testing::TempRoot;

TEST(Examples, CmapssWithoutItsDataFailsNamingDataAndTheirSource) {
  TempRoot scratch, empty;
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "python3 is not installed (scripts/setup.sh installs it)";
  }
  std::string script = std::string(OLBEK_SOURCE_DIR) + "/examples/cmapss/run_cmapss.py";
  RunResult r = RunShell("python3 " + Quote(script) + " --data " + Quote(empty.str()) +
                             " --program " + Quote(OLBEK_PROGRAM),
                         (scratch / "cmapss").string());
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("no C-MAPSS data at " + empty.str() + "/train_FD001.txt"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("with --data DIR"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("NASA's prognostics data repository"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

// A run that refuses lines or nodes (status 8 or above) fails the example
// too, rather than printing a comparison over rows that are not all there.
TEST(Examples, CmapssFailsWhenItsRunFails) {
  TempRoot scratch, data;
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "python3 is not installed (scripts/setup.sh installs it)";
  }
  std::string row = " 0.0 0.0 100.0";
  for (int sensor = 1; sensor <= 21; ++sensor) row += " 47.5";
  olbek::testing::WriteFile(data / "train_FD001.txt", "1 1" + row + "\n1 2" + row + "\n");
  const std::string program = (scratch / "ud_olbek.sh").string();
  olbek::testing::WriteFile(program, "#!/bin/sh\nexit 8\n");
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  std::string script = std::string(OLBEK_SOURCE_DIR) + "/examples/cmapss/run_cmapss.py";
  RunResult r = RunShell(
      "python3 " + Quote(script) + " --data " + Quote(data.str()) + " --program " + Quote(program),
      (scratch / "cmapss").string());
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("UD_OLBEK ended with status 8"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Traceback"), std::string::npos) << r.err;
}

}  // namespace
