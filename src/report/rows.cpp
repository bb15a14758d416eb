// Reading a node's output data set (19 padded numbers a row, an optional
// header line) and the CSV of known failure times the rows are scored against.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>

#include "report/report.h"

namespace olbek::report {

namespace {

// The header line of an output data set, without its line end.
constexpr std::string_view kHeaderLine =
    "FLAG,DT,DA,RUL,PH,SOH,BD,EOL,FDNOM,FD,FFP,DPS,FFS,FFIN,RC0,RS0,RC1,RS1,FLAG";
constexpr int kRowFields = 19;
// The constant last value of every row; a row cut short ends otherwise.
constexpr int kRowEnd = 555;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

bool ReadWholeFile(const std::string& path, std::string* text, std::string* err) {
  FilePtr f(std::fopen(path.c_str(), "rb"));
  if (!f) {
    *err = "cannot open " + path;
    return false;
  }
  text->clear();
  char buf[1 << 16];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f.get())) > 0;) text->append(buf, n);
  if (std::ferror(f.get())) {
    *err = "cannot read " + path;
    return false;
  }
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// Parses one whole field as T; blanks around it are allowed.
template <typename T>
bool ParseField(std::string_view field, T* value) {
  field = Trim(field);
  if (field.empty()) return false;
  auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), *value);
  return ec == std::errc() && end == field.data() + field.size();
}

// Calls f(line, number) for every line of text (1-based numbers, line end and CR dropped).
template <typename F>
void ForEachLine(std::string_view text, F&& f) {
  size_t number = 0;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    f(line, ++number);
  }
}

}  // namespace

bool ParseRow(std::string_view line, Row* row) {
  std::string_view fields[kRowFields];
  int n = 0;
  for (size_t start = 0;;) {
    size_t comma = line.find(',', start);
    if (n == kRowFields) return false;
    fields[n++] = line.substr(start, comma == std::string_view::npos ? comma : comma - start);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (n != kRowFields) return false;
  double* const numbers[] = {&row->dt,  &row->da,  &row->rul,   &row->ph, &row->soh,
                             &row->bd,  &row->eol, &row->fdnom, &row->fd, &row->ffp,
                             &row->dps, &row->ffs, &row->ffin};
  int* const codes[] = {&row->rc0, &row->rs0, &row->rc1, &row->rs1};
  if (!ParseField(fields[0], &row->flag)) return false;
  for (int i = 0; i < 13; ++i) {
    if (!ParseField(fields[1 + i], numbers[i])) return false;
  }
  for (int i = 0; i < 4; ++i) {
    if (!ParseField(fields[14 + i], codes[i])) return false;
  }
  int end = 0;
  return ParseField(fields[18], &end) && end == kRowEnd;
}

bool ReadRows(const std::string& path, RowsRead* out, std::string* err) {
  std::string text;
  if (!ReadWholeFile(path, &text, err)) return false;
  out->rows.clear();
  out->skipped.clear();
  // About 190 bytes a row: reserving once saves the copies of a long file.
  out->rows.reserve(text.size() / 150 + 1);
  ForEachLine(text, [&](std::string_view line, size_t number) {
    if (line == kHeaderLine) return;
    Row row;
    if (ParseRow(line, &row)) {
      out->rows.push_back(row);
    } else {
      out->skipped.push_back(path + ":" + std::to_string(number) + ": malformed row");
    }
  });
  return true;
}

bool ReadTruth(const std::string& path, std::map<std::string, double>* truth, std::string* err) {
  std::string text;
  if (!ReadWholeFile(path, &text, err)) return false;
  truth->clear();
  bool ok = true;
  ForEachLine(text, [&](std::string_view line, size_t number) {
    if (!ok || Trim(line).empty()) return;
    size_t comma = line.find(',');
    std::string id(Trim(line.substr(0, comma)));
    double time = 0;
    bool good = comma != std::string_view::npos && !id.empty() &&
                ParseField(line.substr(comma + 1), &time) && std::isfinite(time);
    if (!good && number == 1) return;  // a header line such as "node,failure_time"
    std::string where = path + ":" + std::to_string(number) + ": ";
    if (!good) {
      *err = where + "expected node,failure_time";
      ok = false;
    } else if (!truth->emplace(id, time).second) {
      *err = where + "node " + id + " given twice";
      ok = false;
    }
  });
  return ok;
}

}  // namespace olbek::report
