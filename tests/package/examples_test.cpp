// End-to-end test of the examples' failure without their data: the C-MAPSS
// example must fail (not end quietly with status 0) and tell the user the
// option that names the data and where the data come from.
#include <gtest/gtest.h>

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

}  // namespace
