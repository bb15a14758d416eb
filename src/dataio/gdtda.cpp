// Input data reader: one input line into the pair DT, DA. The C library's
// sscanf with five patterns decides what a line holds; a scan of our own
// answers for plain decimal text without it and leaves the rest to sscanf.
// A pair is then taken only when both numbers are plain decimal text that
// ends at white space, a comma or the line end, with a magnitude a
// measurement can have: no inf, nan, hexadecimal, or a date read as a year.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "dataio/dataio.h"

namespace olbek::dataio {

namespace {

// White space as isspace sees it in the "C" locale, which the program keeps.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Letters with which "%lf" may begin a number of its own: inf, infinity, nan.
bool StartsWord(char c) { return c == 'i' || c == 'I' || c == 'n' || c == 'N'; }

const char* SkipSpace(const char* p, const char* end) {
  while (p < end && IsSpace(*p)) ++p;
  return p;
}

enum class Num { kOk, kNone, kUnsure };

// Powers of ten that a double holds exactly.
constexpr double kExactPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr uint64_t kExactMantissa = uint64_t{1} << 53;

// Plain decimal text [p, end) (digits with at most one point) as a double,
// when its digits make an integer a double holds exactly and at most 22 of
// them follow the point: one correctly rounded division by an exact power of
// ten then gives the nearest double, as strtod would. False otherwise.
bool ExactDecimal(const char* p, const char* end, double* value) {
  uint64_t digits = 0;
  int decimals = -1;  // digits after the point; -1 before it
  for (; p < end; ++p) {
    if (*p == '.') {
      decimals = 0;
      continue;
    }
    if (digits >= kExactMantissa / 10) return false;
    digits = digits * 10 + static_cast<uint64_t>(*p - '0');
    if (decimals >= 0) ++decimals;
  }
  if (decimals > 22 || digits > kExactMantissa) return false;
  *value = static_cast<double>(digits) / kExactPow10[decimals < 0 ? 0 : decimals];
  return true;
}

// Reads one "%lf" at `p` when it is plain decimal text: white space, an
// optional sign, digits with at most one point, at least one digit, ended by
// a character no "%lf" goes on with. kNone: no "%lf" can read a number here
// (nothing, or a sign or point without digits, which the C library rejects).
// kUnsure: the C library might read more or something else (an exponent,
// complete or not; inf or nan; a hexadecimal number; a value out of range),
// so only it can tell.
Num ReadNumber(const char*& p, const char* end, double* value) {
  const char* start = SkipSpace(p, end);
  const char* q = start;
  if (q < end && (*q == '+' || *q == '-')) ++q;
  const char* body = q;
  bool dot = false;
  bool digit = false;
  for (; q < end; ++q) {
    if (IsDigit(*q)) {
      digit = true;
    } else if (*q == '.' && !dot) {
      dot = true;
    } else {
      break;
    }
  }
  if (!digit) return body < end && StartsWord(*body) ? Num::kUnsure : Num::kNone;
  if (q < end && (*q == 'e' || *q == 'E' || *q == 'x' || *q == 'X')) return Num::kUnsure;
  p = q;
  if (ExactDecimal(body, q, value)) {
    if (*start == '-') *value = -*value;
    return Num::kOk;
  }
  // from_chars is correctly rounded like glibc's strtod, and takes no '+'.
  const char* from = *start == '+' ? start + 1 : start;
  auto [ptr, ec] = std::from_chars(from, q, *value, std::chars_format::fixed);
  if (ec != std::errc() || ptr != q) return Num::kUnsure;
  return Num::kOk;
}

Scan FromNum(Num n) { return n == Num::kNone ? Scan::kNoPair : Scan::kUnsure; }

// Largest magnitude a value may have: beyond any measurement, and small
// enough that the engine's squares and sums stay finite.
constexpr double kMaxMagnitude = 1e150;

// A character at which a number may end: blank, tab, CR, a comma or the LF.
bool EndsNumber(char c) { return c == ' ' || c == '\t' || c == '\r' || c == ',' || c == '\n'; }

const char* SkipDigits(const char* p, const char* end) {
  while (p < end && IsDigit(*p)) ++p;
  return p;
}

// Passes over one plain decimal number at p (an optional sign, digits with
// an optional point, at least one digit, an optional exponent) that ends
// where a number may end; `after` is the character past `end`. Returns the
// number's end, or nullptr when no such number is there.
const char* PlainNumber(const char* p, const char* end, char after) {
  if (p < end && (*p == '+' || *p == '-')) ++p;
  const char* q = SkipDigits(p, end);
  bool digits = q > p;
  if (q < end && *q == '.') {
    const char* r = SkipDigits(q + 1, end);
    digits = digits || r > q + 1;
    q = r;
  }
  if (!digits) return nullptr;
  if (q < end && (*q == 'e' || *q == 'E')) {
    const char* e = q + 1;
    if (e < end && (*e == '+' || *e == '-')) ++e;
    const char* r = SkipDigits(e, end);
    if (r == e) return nullptr;
    q = r;
  }
  return EndsNumber(q < end ? *q : after) ? q : nullptr;
}

// True when both numbers a pattern found in `work` are plain decimal text
// ending where a number may end (the separators as the patterns take them).
bool PlainPair(std::string_view work, char after) {
  const char* end = work.data() + work.size();
  const char* p = PlainNumber(SkipSpace(work.data(), end), end, after);
  if (p == nullptr) return false;
  p = SkipSpace(p, end);
  if (p < end && *p == ',') ++p;
  return PlainNumber(SkipSpace(p, end), end, after) != nullptr;
}

bool Measurable(double value) { return std::fabs(value) <= kMaxMagnitude; }

// A number the fast scan read ends at `p`: true when `after` (the character
// past the work line) is null, or the number ends where a number may end.
bool EndsWell(const char* p, const char* end, const char* after) {
  return after == nullptr || EndsNumber(p < end ? *p : *after);
}

// The fast scan of both numbers. With `after` it also asks each to end where
// a number may end: a plain decimal number that does not is a line that is
// not valid, whatever the patterns make of it.
Scan FastPair(std::string_view work, const char* after, double* dt, double* da) {
  const char* p = work.data();
  const char* end = p + work.size();
  double first;
  double second;
  Num n = ReadNumber(p, end, &first);
  if (n != Num::kOk) return FromNum(n);
  if (!EndsWell(p, end, after)) return Scan::kNoPair;
  p = SkipSpace(p, end);
  if (p < end && *p == ',') ++p;
  n = ReadNumber(p, end, &second);
  if (n != Num::kOk) return FromNum(n);
  if (!EndsWell(p, end, after)) return Scan::kNoPair;
  *dt = first;
  *da = second;
  return Scan::kPair;
}

}  // namespace

std::string_view WorkLine(std::string_view line) {
  line = line.substr(0, kWorkLineChars);
  // sscanf sees a C string: an embedded NUL ends the line there.
  size_t nul = line.find('\0');
  return nul == std::string_view::npos ? line : line.substr(0, nul);
}

// The five patterns reduce to two forms once the first number is read: "%lf"
// of patterns 1 and 2 after white space of any length, or a comma (patterns 3
// to 5, with or without white space before it) and then "%lf". A comma can
// begin no number, so at most one form applies and its result is the line's.
Scan ScanPairFast(std::string_view work, double* dt, double* da) {
  return FastPair(work, nullptr, dt, da);
}

bool ScanPairLibc(std::string_view work, double* dt, double* da) {
  char line[kWorkLineChars + 1];
  size_t len = std::min(work.size(), kWorkLineChars);
  std::memcpy(line, work.data(), len);
  line[len] = '\0';
  double first;
  double second;
  int got = std::sscanf(line, "%lf\t%lf", &first, &second);
  if (got != 2) got = std::sscanf(line, "%lf \t %lf", &first, &second);
  if (got != 2) got = std::sscanf(line, "%lf,%lf", &first, &second);
  if (got != 2) got = std::sscanf(line, "%lf , %lf", &first, &second);
  if (got != 2) got = std::sscanf(line, " %lf , %lf ", &first, &second);
  if (got != 2) return false;
  *dt = first;
  *da = second;
  return true;
}

bool ScanPair(std::string_view work, double* dt, double* da) {
  switch (ScanPairFast(work, dt, da)) {
    case Scan::kPair:
      return true;
    case Scan::kNoPair:
      return false;
    case Scan::kUnsure:
      break;
  }
  return ScanPairLibc(work, dt, da);
}

bool ReadPair(std::string_view line, double* dt, double* da) {
  std::string_view work = WorkLine(line);
  // A line cut at the work line's end goes on with its next character.
  char after = line.size() > work.size() ? line[work.size()] : '\n';
  double first;
  double second;
  // Plain decimal text without an exponent is settled by the fast scan;
  // anything else by the patterns and then the plain decimal rule.
  Scan fast = FastPair(work, &after, &first, &second);
  if (fast == Scan::kNoPair) return false;
  if (fast == Scan::kUnsure && (!ScanPairLibc(work, &first, &second) || !PlainPair(work, after))) {
    return false;
  }
  if (!Measurable(first) || !Measurable(second)) return false;
  *dt = first;
  *da = second;
  return true;
}

int GDTDA(Run& ctx, const KS& ks, const DW& dw, IOB* iob) {
  double dt;
  double da;
  if (ReadPair(ks.KSLINE, &dt, &da)) {
    iob->DT = dt;
    iob->DA = da;
    return kOk;
  }
  MESSAGE(ctx, kError, MSGFERR, dw.INDS, "DTA: ");
  // The work line follows the text as it is, line end included, so the log
  // shows an empty line after it; as subject it is composed without a copy.
  MESSAGE(ctx, kError, MSGDATANV, WorkLine(ks.KSLINE), "DTA: ");
  return kError;
}

}  // namespace olbek::dataio
