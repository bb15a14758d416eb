// Shared by the tests that compare the tools with UD_OLBEK itself: a command
// run with its output discarded, and a root written by `olbek hi apply` with
// a parameter set and then built by the program.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace olbek::testing {

/// A model of one rising sensor (column 6), fused alone.
constexpr const char* kRisingSensorModel =
    "fusion mean\nbaseline 10\nsmooth 5\noffset 1\ncap 125\n"
    "sensor column 6 sign 1 scale 0.02 weight 0.01\n";

/// Runs a shell command line, its standard output discarded; its raw status.
inline int Shell(const std::string& command) {
  return std::system((command + " > /dev/null").c_str());
}

/// Writes `root` from `dir`/model.txt and `dir`/table.txt with the parameters
/// of `params` (`olbek hi apply`), then builds its system P01 (UD_OLBEK).
inline void ApplyAndBuild(const std::filesystem::path& dir, const std::string& root,
                          const std::string& params) {
  ASSERT_EQ(Shell(std::string(OLBEK_TOOL) + " hi apply " + (dir / "model.txt").string() + " " +
                  (dir / "table.txt").string() + " " + root + " --params " + params),
            0);
  ASSERT_EQ(Shell(std::string(OLBEK_PROGRAM) + " P01 0 0 1 " + root), 0);
}

}  // namespace olbek::testing
