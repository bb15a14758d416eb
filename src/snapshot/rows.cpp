// Reading a unit's output data set (19 padded numbers a row, an optional
// header line) and its band file, and the small text helpers the tools'
// readers share.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "snapshot/snapshot.h"

namespace olbek::snapshot {

namespace {

// The header line of an output data set, without its line end.
constexpr std::string_view kHeaderLine =
    "FLAG,DT,DA,RUL,PH,SOH,BD,EOL,FDNOM,FD,FFP,DPS,FFS,FFIN,RC0,RS0,RC1,RS1,FLAG";
// The closing constant is counted too: a flag, 13 numbers, 4 codes and the row end.
constexpr int kRowFields = 19;
// The constant last value of every row; a row cut short ends otherwise.
constexpr int kRowEnd = 555;
// The band file's header line and its suffix after the output's path.
constexpr std::string_view kBandHeader = "DT,RUL,RUL_P10,RUL_P50,RUL_P90";
constexpr std::string_view kBandSuffix = ".band.csv";

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Parses one whole field as T; blanks around it are allowed.
template <typename T>
bool ParseField(std::string_view field, T* value) {
  field = Trim(field);
  if (field.empty()) return false;
  // from_chars ignores the locale and takes no leading '+', but for a double it accepts "nan" and
  // "inf". It stops at the first character that does not fit, so the end test is what refuses
  // "12x".
  auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), *value);
  return ec == std::errc() && end == field.data() + field.size();
}

}  // namespace

// A negative limit reads the whole file; otherwise at most limit bytes are read, which may cut the
// last line. The text is left alone when the file cannot be opened.
bool ReadWholeFile(const std::string& path, int64_t limit, std::string* text, std::string* err) {
  FilePtr f(std::fopen(path.c_str(), "rb"));
  if (!f) {
    *err = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  text->clear();
  char buf[1 << 16];
  size_t left = limit < 0 ? SIZE_MAX : static_cast<size_t>(limit);
  for (size_t n; left > 0 && (n = std::fread(buf, 1, std::min(sizeof buf, left), f.get())) > 0;) {
    text->append(buf, n);
    left -= n;
  }
  // fread returns 0 at the end of the file and on an error alike; ferror tells them apart.
  if (std::ferror(f.get())) {
    *err = "cannot read " + path + ": " + std::strerror(errno);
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

bool ParseNumber(std::string_view field, double* value) { return ParseField(field, value); }

// Lines are numbered from 1, blank ones included, and a final line end adds no empty line:
// "a\nb\n" gives two calls. The views point into the caller's text, which ReadRows relies on to
// recognise the last line.
void ForEachLine(std::string_view text, const std::function<void(std::string_view, size_t)>& f) {
  size_t number = 0;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    f(line, ++number);
  }
}

// On false the row may be partly filled, so the caller must not use it.
bool ParseRow(std::string_view line, Row* row) {
  std::string_view fields[kRowFields];
  int n = 0;
  for (size_t start = 0;;) {
    size_t comma = line.find(',', start);
    // Tested before the store, so that a 20th field cannot be written past the array.
    if (n == kRowFields) return false;
    fields[n++] = line.substr(start, comma == std::string_view::npos ? comma : comma - start);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (n != kRowFields) return false;
  // The order is that of the columns in kHeaderLine, fields 1 to 13; the codes follow as fields 14
  // to 17.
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

// The result is the place in the list: 0 gives 0, 999 gives 1 and 900 gives 6. An unlisted flag
// gives 7 and so ranks as the most severe.
int FlagSeverity(int flag) {
  constexpr int kFlagsMildestFirst[] = {0, 999, 975, 950, 925, 910, 900};
  for (int i = 0; i < 7; ++i) {
    if (kFlagsMildestFirst[i] == flag) return i;
  }
  return 7;
}

// Orders by flag severity, then by the smaller RUL, then by the smaller SOH; two rows equal in all
// three are not urgent over each other, as a sort needs.
bool MoreUrgent(const Row& a, const Row& b) {
  int sa = FlagSeverity(a.flag), sb = FlagSeverity(b.flag);
  if (sa != sb) return sa > sb;
  // NaN sorts last: a RUL that cannot be read needs a look, but after the known urgent ones.
  auto key = [](double v) { return std::isnan(v) ? INFINITY : v; };
  // Compared through the key, two NaN values are equal and SOH decides. Raw NaN would differ from
  // itself and make the order inconsistent.
  if (key(a.rul) != key(b.rul)) return key(a.rul) < key(b.rul);
  return key(a.soh) < key(b.soh);
}

bool ReadRows(const std::string& path, RowsRead* out, std::string* err) {
  std::string text;
  if (!ReadWholeFile(path, -1, &text, err)) return false;
  // A file without a final line end may have been read while a run was appending its last row.
  const bool unended = !text.empty() && text.back() != '\n';
  out->rows.clear();
  out->skipped.clear();
  // About 190 bytes a row: reserving once saves the copies of a long file.
  out->rows.reserve(text.size() / 150 + 1);
  ForEachLine(text, [&](std::string_view line, size_t number) {
    if (line == kHeaderLine) return;
    Row row;
    // An unended last line counts when it parses and is dropped without a note when it does not.
    // The one byte of slack in the test below allows for a '\r' that ForEachLine has removed.
    if (ParseRow(line, &row)) {
      out->rows.push_back(row);
    } else if (!(unended && line.data() + line.size() >= text.data() + text.size() - 1)) {
      out->skipped.push_back(path + ":" + std::to_string(number) + ": malformed row");
    }
  });
  return true;
}

std::string BandPath(std::string_view outds) {
  std::string path(outds);
  path += kBandSuffix;
  return path;
}

// Stricter than ReadRows: one malformed line fails the whole file, with the rows before it left in
// band.
bool ReadBand(const std::string& path, std::vector<BandRow>* band, std::string* err) {
  std::string text;
  if (!ReadWholeFile(path, -1, &text, err)) return false;
  band->clear();
  bool ok = true;
  ForEachLine(text, [&](std::string_view line, size_t number) {
    if (!ok || (number == 1 && line == kBandHeader) || Trim(line).empty()) return;
    BandRow b;
    double* const fields[] = {&b.dt, &b.rul, &b.p10, &b.p50, &b.p90};
    size_t n = 0;
    // Running up to start == size gives a trailing comma an empty last field, which then fails to
    // parse. After the last field start is size + 1 and the loop ends.
    for (size_t start = 0; ok && start <= line.size(); ++n) {
      size_t comma = std::min(line.find(',', start), line.size());
      // n < 5 is tested first, so a sixth field fails without reaching past the array.
      ok = n < 5 && ParseField(line.substr(start, comma - start), fields[n]);
      start = comma + 1;
    }
    // A line such as "1,2,3" parses without an error but ends with n at 3, so the count has to be
    // tested as well.
    if (ok && n == 5) {
      band->push_back(b);
      return;
    }
    ok = false;
    *err = path + ":" + std::to_string(number) + ": expected " + std::string(kBandHeader);
  });
  return ok;
}

}  // namespace olbek::snapshot
