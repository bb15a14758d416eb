// Helpers for the end-to-end tests: a scratch root directory, running the
// built program on it, and reading back the files it leaves.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace olbek::e2e {

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
}

inline std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

/// A fresh root directory with the program's directory layout, removed at the end.
class TempRoot {
 public:
  TempRoot() {
    std::string tmpl = (fs::temp_directory_path() / "olbek-e2e-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~TempRoot() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  fs::path operator/(const std::string& rel) const { return path_ / rel; }

  /// Creates OLBEK/DEFS/{SDEF,NDEF} and OLBEK/DATA/{DINP,DOUT,CPT,LOG}.
  void MakeLayout() const {
    for (const char* d : {"OLBEK/DEFS/SDEF", "OLBEK/DEFS/NDEF", "OLBEK/DATA/DINP",
                          "OLBEK/DATA/DOUT", "OLBEK/DATA/CPT", "OLBEK/DATA/LOG"}) {
      fs::create_directories(path_ / d);
    }
  }

 private:
  fs::path path_;
};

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

/// Runs the built program with `args`, capturing its output streams in files
/// named after `scratch` (a unique path outside any root, such as the root's).
inline RunResult RunProgram(const std::vector<std::string>& args, const std::string& scratch) {
  fs::path out = scratch + ".stdout", err = scratch + ".stderr";
  std::string cmd = Quote(OLBEK_PROGRAM);
  for (const auto& a : args) {
    cmd += ' ';
    cmd += Quote(a);
  }
  cmd += " >" + Quote(out.string()) + " 2>" + Quote(err.string()) + " </dev/null";
  int raw = std::system(cmd.c_str());
  RunResult r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = ReadFile(out);
  r.err = ReadFile(err);
  fs::remove(out);
  fs::remove(err);
  return r;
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

}  // namespace olbek::e2e
