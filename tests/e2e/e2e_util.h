// Helpers for the end-to-end tests: running the built program on a scratch
// root, and reading back the files it leaves.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "test_util.h"

namespace olbek::e2e {

namespace fs = std::filesystem;

using olbek::testing::ReadFile;
using olbek::testing::TempRoot;
using olbek::testing::WriteFile;

inline std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

/// The SDEF S of one node, 1, whose NDEF A reads the input data set A.
constexpr const char* kOneNodeSdef = "NDNUMID = 1 ;\nNDFNAME = A.txt ;\nENDDEF\n";
/// That node's NDEF: input A, a baseline of two values.
constexpr const char* kOneNodeNdef = "INFILE = A ;\nFDCPTS = 2\nENDDEF\n";

struct RunResult {
  int status = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

inline std::string Quote(const std::string& arg) {
  std::string quoted = "'";
  quoted += ReplaceAll(arg, "'", "'\\''");
  quoted += "'";
  return quoted;
}

/// Runs a shell command line, capturing its output streams in files named
/// after `scratch` (a unique path outside any root, such as the root's).
inline RunResult RunShell(const std::string& command, const std::string& scratch) {
  fs::path out = scratch + ".stdout", err = scratch + ".stderr";
  std::string cmd =
      command + " >" + Quote(out.string()) + " 2>" + Quote(err.string()) + " </dev/null";
  int raw = std::system(cmd.c_str());
  RunResult r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = ReadFile(out);
  r.err = ReadFile(err);
  fs::remove(out);
  fs::remove(err);
  return r;
}

/// `program` and its `args` as one shell command line, each word quoted.
inline std::string CommandLine(const std::string& program, const std::vector<std::string>& args) {
  std::string cmd = Quote(program);
  for (const auto& a : args) {
    cmd += ' ';
    cmd += Quote(a);
  }
  return cmd;
}

/// Runs the built program with `args` (see RunShell for `scratch`).
inline RunResult RunProgram(const std::vector<std::string>& args, const std::string& scratch) {
  return RunShell(CommandLine(OLBEK_PROGRAM, args), scratch);
}

/// Every regular file below `dir` (relative path -> content), skipping the
/// `.keep` markers of otherwise empty directories.
inline std::map<std::string, std::string> ListTree(const fs::path& dir) {
  std::map<std::string, std::string> files;
  if (!fs::exists(dir)) return files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file() || e.path().filename() == ".keep") continue;
    files[fs::relative(e.path(), dir).string()] = ReadFile(e.path());
  }
  return files;
}

/// Copies a tree, leaving out the `.keep` markers but keeping their directories.
inline void CopyTree(const fs::path& from, const fs::path& to) {
  for (const auto& e : fs::recursive_directory_iterator(from)) {
    fs::path target = to / fs::relative(e.path(), from);
    if (e.is_directory()) {
      fs::create_directories(target);
    } else if (e.path().filename() != ".keep") {
      fs::create_directories(target.parent_path());
      fs::copy_file(e.path(), target, fs::copy_options::overwrite_existing);
    }
  }
}

/// Drops the run log's time stamps ("Y-M-D h:m:s: " at a line start).
inline std::string StripTimeStamps(const std::string& log) {
  std::string result;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    size_t colons = 0, i = 0;
    // A stamp is digits and '-', ' ', ':' up to the third ':' followed by a blank.
    for (; i < line.size() && colons < 3; ++i) {
      char c = line[i];
      if (c == ':') {
        ++colons;
      } else if (!(c >= '0' && c <= '9') && c != '-' && c != ' ') {
        break;
      }
    }
    if (colons == 3 && i < line.size() && line[i] == ' ') line.erase(0, i + 1);
    result += line;
    result += '\n';
  }
  return result;
}

/// Starts `program` with `args` without waiting for it, its standard output
/// and error written to `out` and `err`; returns its process id, or -1.
inline pid_t SpawnCommand(const std::string& program, const std::vector<std::string>& args,
                          const fs::path& out, const fs::path& err) {
  std::vector<std::string> argv_text{program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

/// Starts the built program with `args` (see SpawnCommand).
inline pid_t SpawnProgram(const std::vector<std::string>& args, const fs::path& out,
                          const fs::path& err) {
  return SpawnCommand(OLBEK_PROGRAM, args, out, err);
}

/// Waits for a process started by SpawnProgram; returns its raw wait status.
inline int WaitProgram(pid_t pid) {
  int raw = 0;
  while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  return raw;
}

/// Every entry below `dir` (relative path -> content; "<dir>" for a directory,
/// "<link>" and its target for a symbolic link, "<special>" for a fifo),
/// `.keep` markers included, so that any file or directory created, changed
/// or removed shows.
inline std::map<std::string, std::string> SnapshotTree(const fs::path& dir) {
  std::map<std::string, std::string> entries;
  if (!fs::exists(dir)) return entries;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    std::string rel = fs::relative(e.path(), dir).string();
    if (e.is_symlink()) {
      entries[rel] = "<link>" + fs::read_symlink(e.path()).string();
    } else if (e.is_directory()) {
      entries[rel] = "<dir>";
    } else if (!e.is_regular_file()) {
      entries[rel] = "<special>";  // a fifo or device: reading it could block
    } else {
      entries[rel] = ReadFile(e.path());
    }
  }
  return entries;
}

/// The DT column of every row of an output data set (header skipped).
inline std::vector<double> RowTimes(const std::string& csv) {
  std::vector<double> times;
  std::istringstream in(csv);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("FLAG", 0) == 0) continue;
    times.push_back(std::stod(line.substr(line.find(',') + 1)));
  }
  return times;
}

/// The times from..to, as RowTimes gives them.
inline std::vector<double> TimeRange(int from, int to) {
  std::vector<double> v;
  for (int t = from; t <= to; ++t) v.push_back(t);
  return v;
}

/// The value of `key` in a one-line checkpoint, or "<missing>".
inline std::string CptField(const std::string& cpt, const std::string& key) {
  size_t at = cpt.find(key + ",");
  if (at == std::string::npos) return "<missing>";
  at += key.size() + 1;
  return cpt.substr(at, cpt.find_first_of(",\n", at) - at);
}

/// Checks the ledger of every system of `root` against its outputs: each
/// node's committed output length must be its output data set's size, as it
/// is after any run that ended (the next run cuts an output back to it). A
/// node last checkpointed by a run of mode 0 (DW.FCLOSE 0) writes rows no
/// checkpoint covers, so its output may only be longer. The input position
/// the entry's print was taken at must be the node's DW.INPSN.
inline void ExpectLedgersMatchOutputs(const fs::path& root) {
  const fs::path cpt = root / "OLBEK/DATA/CPT";
  if (!fs::exists(cpt)) return;
  for (const auto& e : fs::directory_iterator(cpt)) {
    if (e.path().extension() != ".ledger") continue;
    const std::string sdef = e.path().stem().string();
    std::istringstream in(ReadFile(e.path()));
    std::string line;
    std::getline(in, line);  // the sequence number
    while (std::getline(in, line)) {
      size_t comma = line.find(',');
      if (comma == std::string::npos) continue;
      const std::string id = line.substr(0, comma);
      // The length is the entry's first number; anything after it is not.
      const long long length = std::atoll(line.c_str() + comma + 1);
      const std::string dw = ReadFile(cpt / ("ND_" + id + "_DW_" + sdef + ".cpt"));
      const fs::path out = root / "OLBEK/DATA/DOUT" / fs::path(CptField(dw, "DW.OUTDS")).filename();
      std::error_code ec;
      const auto size = fs::file_size(out, ec);
      const long long have = ec ? -1 : static_cast<long long>(size);
      const std::string where = "ledger " + e.path().filename().string() + ", node " + id +
                                ": output " + out.filename().string() + " (-1: missing)";
      if (CptField(dw, "DW.FCLOSE") == "0") {
        EXPECT_LE(length, have) << where;
      } else {
        EXPECT_EQ(have, length) << where;
      }
      // The print of the input, when there is one, is taken at the position
      // the DW checkpoint committed with it.
      size_t print = line.find(',', comma + 1);
      if (print != std::string::npos) {
        EXPECT_EQ(line.substr(print + 1, line.find(',', print + 1) - print - 1),
                  CptField(dw, "DW.INPSN"))
            << "ledger " << e.path().filename().string() << ", node " << id << ": input position";
      }
    }
  }
}

/// Where two texts first differ: "line N: expected [...] got [...]", or ""
/// when they are the same.
inline std::string FirstDifference(const std::string& expected, const std::string& actual) {
  if (expected == actual) return "";
  std::istringstream e(expected), a(actual);
  std::string le, la;
  for (int line = 1;; ++line) {
    bool he = static_cast<bool>(std::getline(e, le));
    bool ha = static_cast<bool>(std::getline(a, la));
    if (!he && !ha) return "line ends differ";
    if (he != ha || le != la) {
      return "line " + std::to_string(line) + ": expected [" + (he ? le : "<end>") + "] got [" +
             (ha ? la : "<end>") + "]";
    }
  }
}

/// Compares two sets of files (name -> content), naming each missing, extra
/// or different file with its first differing line.
inline void ExpectSameFiles(const std::map<std::string, std::string>& expected,
                            const std::map<std::string, std::string>& actual) {
  olbek::testing::ExpectSameFiles(expected, actual, FirstDifference);
}

/// A fixture of the one-node system S on a fresh root: runs of it with their
/// console captured outside the root, and its input.
class OneNodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.MakeLayout();
    WriteFile(root_ / "OLBEK/DEFS/SDEF/S.txt", kOneNodeSdef);
    WriteFile(root_ / "OLBEK/DEFS/NDEF/A.txt", kOneNodeNdef);
  }
  RunResult Run(const char* log, const char* mode, const char* build) {
    return RunAt(root_.str(), log, mode, build);
  }
  RunResult RunAt(const std::string& root, const char* log, const char* mode, const char* build) {
    return RunProgram({"S", log, mode, build, root}, scratch_.str() + "/run");
  }
  fs::path Input() const { return root_ / "OLBEK/DATA/DINP/A.txt"; }
  // "@" in an expected text stands for the root.
  std::string At(const std::string& text) const { return ReplaceAll(text, "@", root_.str()); }

  TempRoot root_;
  TempRoot scratch_;  // outside the root: console captures, files links point at
};

}  // namespace olbek::e2e
