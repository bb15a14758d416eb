// Cells of the tables given to olbek: the split of a delimited line, and
// numbers read only in their plain decimal form, so that a `nan`, an `inf`
// or an overflowing value is never taken as a measurement.
#include <charconv>
#include <cmath>

#include "table/table.h"

namespace olbek::table {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digits from `at`; returns how many.
size_t Digits(std::string_view s, size_t& at) {
  size_t first = at;
  while (at < s.size() && IsDigit(s[at])) ++at;
  return at - first;
}

// True when `s` is [sign] digits [point digits] [e [sign] digits] with a digit
// before or after the point.
bool IsPlainDecimal(std::string_view s, char point) {
  // One cursor moves left to right through the optional parts and never back, so the text passes
  // only if the cursor ends at its end. "1.5e3" gets there; "0x10" stops at the x after one digit
  // and fails the last test.
  size_t at = 0;
  if (at < s.size() && (s[at] == '+' || s[at] == '-')) ++at;
  size_t digits = Digits(s, at);
  if (at < s.size() && s[at] == point) {
    ++at;
    digits += Digits(s, at);
  }
  // Counted over both sides of the point, so "5." and ".5" pass while ".", "-" and "nan" stop
  // here.
  if (digits == 0) return false;
  if (at < s.size() && (s[at] == 'e' || s[at] == 'E')) {
    ++at;
    if (at < s.size() && (s[at] == '+' || s[at] == '-')) ++at;
    // An exponent mark must be followed by a digit: "2e" and "2e+" are refused.
    if (Digits(s, at) == 0) return false;
  }
  return at == s.size();
}

}  // namespace

std::vector<std::string> SplitCells(std::string_view line, char sep) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  std::vector<std::string> cells;
  if (sep == ' ') {
    // Blank-separated lines have no empty cells and give quotes no special meaning; leading blanks
    // and runs of them only separate.
    for (size_t at = 0; at < line.size();) {
      while (at < line.size() && IsBlank(line[at])) ++at;
      size_t end = at;
      while (end < line.size() && !IsBlank(line[end])) ++end;
      // After trailing blanks nothing is left, and without this test an empty cell would be added.
      if (end > at) cells.emplace_back(line.substr(at, end - at));
      at = end;
    }
    return cells;
  }
  std::string cell;
  bool quoted = false, was_quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (quoted) {
      if (c != '"') {
        cell += c;
      } else if (i + 1 < line.size() && line[i + 1] == '"') {
        cell += '"';
        // Steps over the second quote of a doubled pair, which would otherwise be taken as the
        // closing one.
        ++i;
      } else {
        quoted = false;
      }
    } else if (c == '"' && Trim(cell).empty()) {
      // A quote opens a quoted cell only when nothing but blanks came before it, and those blanks
      // are discarded. In a cell such as 5"x the quote is kept as an ordinary character.
      quoted = was_quoted = true;
      cell.clear();
    } else if (c == sep) {
      // Blanks inside quotes belong to the cell, so only an unquoted cell is trimmed.
      cells.emplace_back(was_quoted ? cell : std::string(Trim(cell)));
      cell.clear();
      was_quoted = false;
    } else if (!was_quoted || !IsBlank(c)) {
      // Once the quotes have closed, blanks up to the separator are dropped but other characters
      // are still appended.
      cell += c;
    }
  }
  // The last cell has no separator after it, so it is added here. "a," gives two cells, the second
  // empty, and an empty line gives one empty cell.
  cells.emplace_back(was_quoted ? cell : std::string(Trim(cell)));
  return cells;
}

bool ReadNumber(std::string_view cell, bool decimal_comma, double* value) {
  cell = Trim(cell);
  // The form is checked first because from_chars itself accepts "nan" and "inf". Passing also
  // means the cell holds at least one digit, which front() below relies on.
  if (!IsPlainDecimal(cell, decimal_comma ? ',' : '.')) return false;
  // from_chars takes a leading minus but not a plus.
  if (cell.front() == '+') cell.remove_prefix(1);
  std::string text;
  if (decimal_comma) {
    text.assign(cell);
    for (char& c : text) c = c == ',' ? '.' : c;
    // The view now points into text, which therefore has to live until the conversion is done.
    cell = text;
  }
  const char* end = cell.data() + cell.size();
  auto [p, ec] = std::from_chars(cell.data(), end, *value);
  // A value such as 1e999 has the plain form but is reported out of range by from_chars, so it
  // ends as false here.
  return ec == std::errc() && p == end && std::isfinite(*value);
}

std::string NotANumber(const std::string& file, int line, int column, std::string_view cell) {
  std::string text = file + ":" + std::to_string(line) + ":" + std::to_string(column) + ": ";
  if (cell.empty()) {
    text += "empty cell";
  } else {
    text += '\'';
    text += cell;
    text += '\'';
  }
  text += " is not a finite number (--missing skip drops such rows)";
  return text;
}

std::string DroppedRows(size_t rows) {
  return std::to_string(rows) + (rows == 1 ? " row" : " rows") + " with a missing value dropped";
}

}  // namespace olbek::table
