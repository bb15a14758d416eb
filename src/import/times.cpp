// Times of an export: plain numbers (seconds) or ISO-8601 date-times, read
// with the date library (this standard library cannot parse them), and
// their distance from the origin in the unit of the written times.
#include <date/date.h>

#include <chrono>
#include <sstream>

#include "import/import.h"

namespace olbek::import {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Two digits at `at` of `s` as a number; -1 when they are not there.
int TwoDigits(std::string_view s, size_t at) {
  if (at + 1 >= s.size() || !IsDigit(s[at]) || !IsDigit(s[at + 1])) return -1;
  return (s[at] - '0') * 10 + (s[at + 1] - '0');
}

// Splits a trailing offset off `text` (after the date's 10 characters):
// `Z`, `+hh:mm`, `+hhmm` or `+hh` (or `-`). False for a malformed one.
bool TakeOffset(std::string_view* text, int* minutes) {
  *minutes = 0;
  std::string_view s = *text;
  if (!s.empty() && (s.back() == 'Z' || s.back() == 'z')) {
    text->remove_suffix(1);
    return true;
  }
  size_t sign = s.find_last_of("+-");
  if (sign == std::string_view::npos || sign <= 10) return true;  // none
  std::string_view off = s.substr(sign + 1);
  int hours = TwoDigits(off, 0), mins = 0;
  if (hours < 0) return false;
  if (off.size() == 5 && off[2] == ':') {
    mins = TwoDigits(off, 3);
  } else if (off.size() == 4) {
    mins = TwoDigits(off, 2);
  } else if (off.size() != 2) {
    return false;
  }
  if (mins < 0 || mins > 59 || hours > 23) return false;
  *minutes = (hours * 60 + mins) * (s[sign] == '-' ? -1 : 1);
  text->remove_suffix(s.size() - sign);
  return true;
}

// Parses `text` whole with the date library's `format`.
bool ParseWhole(const std::string& text, const char* format,
                date::sys_time<std::chrono::microseconds>* tp) {
  std::istringstream in(text);
  in >> date::parse(format, *tp);
  return !in.fail() && in.peek() == std::char_traits<char>::eof();
}

}  // namespace

bool ReadDateTime(std::string_view cell, int64_t* micros) {
  while (!cell.empty() && (cell.front() == ' ' || cell.front() == '\t')) cell.remove_prefix(1);
  while (!cell.empty() && (cell.back() == ' ' || cell.back() == '\t')) cell.remove_suffix(1);
  // The date part is always YYYY-MM-DD; anything shorter is no date-time.
  if (cell.size() < 10 || cell[4] != '-' || cell[7] != '-') return false;
  int offset = 0;
  if (!TakeOffset(&cell, &offset)) return false;
  std::string text(cell);
  if (text.size() > 10 && text[10] == ' ') text[10] = 'T';
  date::sys_time<std::chrono::microseconds> tp;
  bool ok = text.size() == 10   ? ParseWhole(text, "%Y-%m-%d", &tp)
            : text.size() == 16 ? ParseWhole(text, "%Y-%m-%dT%H:%M", &tp)
                                : ParseWhole(text, "%Y-%m-%dT%H:%M:%S", &tp);
  if (!ok) return false;
  *micros = tp.time_since_epoch().count() - int64_t{offset} * 60 * 1000000;
  return true;
}

bool ReadTime(std::string_view cell, bool decimal_comma, Time* time) {
  if (table::ReadNumber(cell, decimal_comma, &time->seconds)) {
    time->is_date = false;
    return true;
  }
  time->is_date = true;
  return ReadDateTime(cell, &time->micros);
}

double Since(const Time& time, const Time& origin, double unit_seconds) {
  if (time.is_date) {
    // The difference first, in whole microseconds, so that no precision is lost.
    return static_cast<double>(time.micros - origin.micros) / (1e6 * unit_seconds);
  }
  return (time.seconds - origin.seconds) / unit_seconds;
}

}  // namespace olbek::import
