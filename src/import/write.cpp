// Writing an import: each unit's input data set is written whole when it is
// new; an existing one gets only the rows after its last line's time,
// appended in whole lines and cut back to its old length when that fails.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "import/import.h"
#include "platform/platform.h"
#include "rootwrite/rootwrite.h"

namespace olbek::import {

namespace {

// The last bytes of an input that are read to find its last line.
constexpr int64_t kTailBytes = 64 * 1024;

std::string Reason(std::string_view what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

// What an existing input holds: its length up to the end of its last whole
// line and that line's time. A last line without its line end (an append
// cut by a kill) is not counted, and is cut when rows are appended.
bool ReadLastLine(const std::string& path, Step* step, std::string* err) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    *err = Reason("cannot read", path);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *err = path + " is not a regular file (a link is never appended through)";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  int64_t from = std::max<int64_t>(0, st.st_size - kTailBytes);
  std::string tail(static_cast<size_t>(st.st_size - from), '\0');
  in.seekg(from);
  if (!in || !in.read(tail.data(), static_cast<std::streamsize>(tail.size()))) {
    *err = Reason("cannot read", path);
    return false;
  }
  size_t end = tail.rfind('\n');
  if (end == std::string::npos && from == 0) {
    step->keep = 0;  // no whole line yet
    return true;
  }
  // The line before the last line end, when there is one, ends where the last begins.
  size_t start =
      end == std::string::npos || end == 0 ? std::string::npos : tail.rfind('\n', end - 1);
  if (start == std::string::npos && from > 0) {
    *err = path + ": its last line is longer than " + std::to_string(kTailBytes) + " bytes";
    return false;
  }
  step->keep = from + static_cast<int64_t>(end) + 1;
  start = start == std::string::npos ? 0 : start + 1;
  std::string_view last(tail.data() + start, end - start);
  std::vector<std::string> cells = table::SplitCells(last, last.find(',') != last.npos ? ',' : ' ');
  if (cells.empty() || !table::ReadNumber(cells[0], false, &step->last_dt)) {
    *err = path + ": its last line '" + std::string(last) + "' begins with no time";
    return false;
  }
  step->has_last = true;
  return true;
}

// Appends `text` at `keep` (cutting what lies after it), synced; on failure
// the file is cut back to `keep`.
bool Append(const std::string& path, int64_t keep, const std::string& text, std::string* err) {
  int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    *err = Reason("cannot open", path);
    return false;
  }
  bool ok = ::ftruncate(fd, keep) == 0;
  if (!ok) *err = Reason("cannot cut", path);
  for (size_t done = 0; ok && done < text.size();) {
    ssize_t n =
        ::pwrite(fd, text.data() + done, text.size() - done, keep + static_cast<int64_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      *err = Reason("cannot append to", path);
      ok = false;
    } else {
      done += static_cast<size_t>(n);
    }
  }
  if (ok && ::fdatasync(fd) != 0) {
    *err = Reason("cannot sync", path);
    ok = false;
  }
  if (!ok) {
    // No cut line is left for the program to read: back to the old length.
    if (::ftruncate(fd, keep) != 0 || ::fdatasync(fd) != 0) {
      *err += "; " + Reason("cannot cut back", path);
    }
  }
  if (::close(fd) != 0 && ok) {
    *err = Reason("cannot close", path);
    ok = false;
  }
  return ok;
}

}  // namespace

std::string FormatLine(double dt, double value) {
  std::string line = platform::ShortestString(dt);
  line += ' ';
  line += platform::ShortestString(value);
  line += '\n';
  return line;
}

bool PlanImport(const Options& options, const Export& data, std::vector<Step>* steps,
                std::string* err) {
  steps->clear();
  for (const Series& s : data.units) {
    Step step;
    step.series = &s;
    step.path = rootwrite::InputPath(options.root, s.name);
    step.exists = rootwrite::EntryExists(step.path);
    if (step.exists && !ReadLastLine(step.path, &step, err)) return false;
    if (step.has_last) {
      auto after = std::upper_bound(s.rows.begin(), s.rows.end(), step.last_dt,
                                    [](double dt, const Row& r) { return dt < r.dt; });
      step.first = static_cast<size_t>(after - s.rows.begin());
    }
    for (size_t i = step.first; i < s.rows.size(); ++i) {
      step.text += FormatLine(s.rows[i].dt, s.rows[i].value);
    }
    steps->push_back(std::move(step));
  }
  return true;
}

bool WriteImport(const std::vector<Step>& steps, std::string* err) {
  for (const Step& step : steps) {
    if (step.text.empty()) continue;
    bool ok = step.exists ? Append(step.path, step.keep, step.text, err)
                          : platform::ReplaceFile(step.path, step.text, err);
    if (!ok) return false;
  }
  return true;
}

}  // namespace olbek::import
