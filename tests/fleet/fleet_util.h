// Helpers for the fleet tests: seeded unit series, fleet tables, running the
// built `olbek` (in the foreground or beside another one) and the files of a
// root's data directories that two runs must agree on.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdint>
#include <string>
#include <vector>

#include "e2e/e2e_util.h"

namespace olbek::fleet::testing {

namespace fs = std::filesystem;
using e2e::Quote;
using e2e::RunResult;

/// Lines `from` to `to` (1-based, inclusive) of unit `unit`'s series: a
/// noisy feature near 100 that starts to rise at a unit-dependent time.
inline std::string Series(int unit, int from, int to) {
  std::string text;
  const int onset = 30 + (unit * 7) % 40;
  const double rate = 0.05 + 0.01 * (unit % 9);
  char line[64];
  for (int t = from; t <= to; ++t) {
    // A small LCG, reseeded per line, so that any range of lines is the same
    // text as the lines of a longer range.
    uint32_t x = static_cast<uint32_t>(unit) * 2654435761u ^ static_cast<uint32_t>(t) * 40503u;
    x = x * 1664525u + 1013904223u;
    double noise = (static_cast<double>(x >> 8) / (1 << 24) - 0.5) * 0.6;
    double wear = t > onset ? rate * (t - onset) * (1 + 0.01 * (t - onset)) : 0;
    std::snprintf(line, sizeof line, "%d %.4f\n", t, 100 + noise + wear);
    text += line;
  }
  return text;
}

/// Writes units 1..n with `lines(u)` lines each under `dir` and a fleet table
/// naming them (paths relative to the table); returns the table's path.
template <typename Lines>
fs::path WriteFleet(const fs::path& dir, int n, Lines lines) {
  std::string table = "unit_id,input_file\n";
  for (int u = 1; u <= n; ++u) {
    std::string name = "unit" + std::to_string(u) + ".txt";
    olbek::testing::WriteFile(dir / name, Series(u, 1, lines(u)));
    table += std::to_string(u) + "," + name + "\n";
  }
  olbek::testing::WriteFile(dir / "fleet.csv", table);
  olbek::testing::WriteFile(dir / "ndef.txt", "FDCPTS = 10\nFDPTS = 3\n");
  return dir / "fleet.csv";
}

/// The shell command line of the built `olbek` with `args`.
inline std::string ToolCommand(const std::vector<std::string>& args) {
  return olbek::e2e::CommandLine(OLBEK_TOOL, args);
}

/// Runs the built `olbek` with `args`, without a terminal or standard input.
inline RunResult RunTool(const std::vector<std::string>& args, const fs::path& scratch) {
  return e2e::RunShell(ToolCommand(args), scratch.string());
}

/// Starts the built `olbek` with `args` in the background through the shell;
/// Finish() waits for it and collects what it printed.
class Background {
 public:
  Background(const std::vector<std::string>& args, const fs::path& scratch)
      : out_(scratch.string() + ".stdout"), err_(scratch.string() + ".stderr") {
    std::string cmd = ToolCommand(args) + " >" + Quote(out_.string()) + " 2>" +
                      Quote(err_.string()) + " </dev/null";
    const char* argv[] = {"/bin/sh", "-c", cmd.c_str(), nullptr};
    if (posix_spawn(&pid_, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
      pid_ = -1;
    }
  }
  RunResult Finish() {
    RunResult r;
    if (pid_ < 0) return r;
    r.status = WEXITSTATUS(e2e::WaitProgram(pid_));
    r.out = olbek::testing::ReadFile(out_);
    r.err = olbek::testing::ReadFile(err_);
    fs::remove(out_);
    fs::remove(err_);
    return r;
  }

 private:
  fs::path out_, err_;
  pid_t pid_ = -1;
};

/// The files of a root's checkpoint, output and log directories, the run
/// logs without their time stamps; the fleet's joblog, which holds times and
/// host names, is left out.
inline std::map<std::string, std::string> RunFiles(const fs::path& root) {
  e2e::ExpectLedgersMatchOutputs(root);
  std::map<std::string, std::string> files;
  for (const char* d : {"OLBEK/DATA/CPT", "OLBEK/DATA/DOUT", "OLBEK/DATA/LOG"}) {
    for (auto& [name, text] : e2e::ListTree(root / d)) {
      if (name.rfind("FLEET_JOBLOG", 0) == 0) continue;
      files[std::string(d) + "/" + name] =
          std::string(d) == "OLBEK/DATA/LOG" ? e2e::StripTimeStamps(text) : text;
    }
  }
  return files;
}

/// Removes every file of a root's checkpoint, output and log directories.
inline void ClearRunFiles(const fs::path& root) {
  for (const char* d : {"OLBEK/DATA/CPT", "OLBEK/DATA/DOUT", "OLBEK/DATA/LOG"}) {
    for (const auto& e : fs::directory_iterator(root / d)) fs::remove_all(e.path());
  }
}

/// The first line of `text` that starts with `start` ("" when none).
inline std::string LineStarting(const std::string& text, const std::string& start) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(start)) return line;
  }
  return "";
}

/// The fields of `line` split at `sep`; with a blank, runs of blanks are one separator.
inline std::vector<std::string> Fields(const std::string& line, char sep) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  if (sep == ' ') {
    for (std::string f; in >> f;) fields.push_back(f);
    return fields;
  }
  for (std::string f; std::getline(in, f, sep);) fields.push_back(f);
  return fields;
}

/// The summary line of system `sdef` in a fleet run's output ("" when none).
inline std::string SummaryLine(const std::string& out, const std::string& sdef) {
  return LineStarting(out, sdef + " ");
}

/// The blank-separated fields of system `sdef`'s summary line: SDEF, status,
/// nodes, rows, new rows, most urgent node, its RUL, then the message's words.
inline std::vector<std::string> SummaryFields(const std::string& out, const std::string& sdef) {
  return Fields(SummaryLine(out, sdef), ' ');
}

/// The status column of system `sdef`'s summary line, or -1.
inline int SummaryStatus(const std::string& out, const std::string& sdef) {
  std::istringstream fields(SummaryLine(out, sdef));
  std::string name;
  int status = -1;
  fields >> name >> status;
  return status;
}

}  // namespace olbek::fleet::testing
