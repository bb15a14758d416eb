// Shared by the unit and end-to-end tests: a scratch directory, whole-file
// reading and writing, and reading back what a routine wrote to the console
// stream a test gave its context.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

namespace olbek::testing {

/// True for the files a run keeps for itself beside the checkpoints (the
/// system's lock and ledger), which recordings of a run's files leave out.
inline bool IsBookkeeping(std::string_view name) {
  return name.ends_with(".lock") || name.ends_with(".ledger");
}

/// Compares two sets of files (name -> content), naming each missing, extra
/// or different file with what `where` says of its first difference.
template <typename Where>
void ExpectSameFiles(const std::map<std::string, std::string>& expected,
                     const std::map<std::string, std::string>& actual, Where where) {
  for (const auto& [name, text] : expected) {
    auto it = actual.find(name);
    if (it == actual.end()) {
      ADD_FAILURE() << "missing file " << name;
    } else if (it->second != text) {
      ADD_FAILURE() << "file " << name << ", " << where(text, it->second);
    }
  }
  for (const auto& [name, text] : actual) {
    if (!expected.count(name)) ADD_FAILURE() << "unexpected file " << name;
  }
}

/// Everything written to `file` (a tmpfile() standing in for the console) so far.
inline std::string ReadAll(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, file)) > 0;) text.append(buf, n);
  return text;
}

/// The whole content of a file, byte for byte ("" when it cannot be read).
inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

/// Makes `text` the whole content of a file, creating its directory first.
inline void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
}

/// A fresh directory under the system's temporary directory, removed with
/// everything in it at the end; a run's root once MakeLayout has run.
class TempRoot {
 public:
  TempRoot() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "olbek-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();  // every test of the fixture would work outside its directory
    }
    path_ = tmpl;
  }
  ~TempRoot() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  std::filesystem::path operator/(const std::string& rel) const { return path_ / rel; }

  /// Creates OLBEK/DEFS/{SDEF,NDEF} and OLBEK/DATA/{DINP,DOUT,CPT,LOG}.
  void MakeLayout() const {
    for (const char* d : {"OLBEK/DEFS/SDEF", "OLBEK/DEFS/NDEF", "OLBEK/DATA/DINP",
                          "OLBEK/DATA/DOUT", "OLBEK/DATA/CPT", "OLBEK/DATA/LOG"}) {
      std::filesystem::create_directories(path_ / d);
    }
  }

 private:
  std::filesystem::path path_;
};

}  // namespace olbek::testing
