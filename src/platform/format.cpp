// Number formatting and parsing with the C library's exact results, built on
// std::to_chars so the hot output path never goes through printf.
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace olbek::platform {

namespace {

// Moves the `len` characters at `out` right so they end at `out + width`,
// filling the front with blanks, as printf pads a right-aligned field.
char* PadLeft(char* out, size_t len, int width) {
  if (width <= 0 || len >= static_cast<size_t>(width)) return out + len;
  size_t pad = static_cast<size_t>(width) - len;
  std::memmove(out + pad, out, len);
  std::memset(out, ' ', pad);
  return out + width;
}

// Two decimal digits per entry: "00" to "99".
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes `value` in decimal so that it ends just before `end`; returns its start.
char* DigitsBackward(char* end, uint64_t value) {
  while (value >= 100) {
    const char* pair = kDigitPairs + 2 * (value % 100);
    value /= 100;
    *--end = pair[1];
    *--end = pair[0];
  }
  if (value >= 10) {
    const char* pair = kDigitPairs + 2 * value;
    *--end = pair[1];
    *--end = pair[0];
  } else {
    *--end = static_cast<char>('0' + value);
  }
  return end;
}

// Number of decimal digits of `value` (1 for 0).
size_t DigitCount(uint64_t value) {
  size_t n = 1;
  for (; value >= 10000; value /= 10000) n += 4;
  return n + (value >= 10) + (value >= 100) + (value >= 1000);
}

// Blanks before a text of `len` characters right-aligned in `width`.
char* Blanks(char* out, size_t len, int width) {
  for (size_t i = len; i < static_cast<size_t>(width > 0 ? width : 0); ++i) *out++ = ' ';
  return out;
}

constexpr uint64_t kMicro = 1000000;

// The "%.6f" of a finite `value` in millionths, rounded half to even: the
// value is m * 2^e exactly, so m * 10^6 / 2^-e computed in 128 bits with the
// remainder compared against one half is the decimal result printf gives.
// False when the result does not fit 64 bits or the value is 2^52 or more in
// magnitude (e >= 0, no fraction bits); to_chars answers for those.
bool Millionths(double value, uint64_t* millionths) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
  int biased = static_cast<int>((bits >> 52) & 0x7ff);
  int shift;  // -e
  if (biased == 0) {
    shift = 1074;
  } else {
    mantissa |= uint64_t{1} << 52;
    shift = 1075 - biased;
  }
  if (shift <= 0) return false;
  // m * 10^6 < 2^73: from a shift of 74 on it is below one half of 2^shift.
  if (shift >= 74) {
    *millionths = 0;
    return true;
  }
  unsigned __int128 scaled = static_cast<unsigned __int128>(mantissa) * kMicro;
  unsigned __int128 quotient = scaled >> shift;
  unsigned __int128 rest = scaled - (quotient << shift);
  unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
  if (rest > half || (rest == half && (quotient & 1) != 0)) ++quotient;
  if ((quotient >> 64) != 0) return false;
  *millionths = static_cast<uint64_t>(quotient);
  return true;
}

// "%<width>.6f" of a value whose millionths are known, with the sign of
// `negative` (also for a result of zero, as glibc writes "-0.000000").
// The text is written in place, right to left, after its padding.
char* FormatMillionths(char* out, uint64_t millionths, bool negative, int width) {
  uint64_t whole = millionths / kMicro;
  uint32_t fraction = static_cast<uint32_t>(millionths % kMicro);
  size_t len = (negative ? 1 : 0) + DigitCount(whole) + 7;
  out = Blanks(out, len, width);
  char* end = out + len;
  char* p = end;
  for (int i = 0; i < 3; ++i) {
    const char* pair = kDigitPairs + 2 * (fraction % 100);
    fraction /= 100;
    *--p = pair[1];
    *--p = pair[0];
  }
  *--p = '.';
  p = DigitsBackward(p, whole);
  if (negative) *--p = '-';
  return end;
}

}  // namespace

char* FormatFixed(char* out, double value, int width, int precision) {
  uint64_t millionths;
  if (precision == 6 && std::isfinite(value) && Millionths(value, &millionths)) {
    return FormatMillionths(out, millionths, std::signbit(value), width);
  }
  size_t len;
  if (std::isnan(value)) {
    // glibc writes the sign bit of a NaN too.
    const char* text = std::signbit(value) ? "-nan" : "nan";
    len = std::strlen(text);
    std::memcpy(out, text, len);
  } else if (std::isinf(value)) {
    const char* text = value < 0 ? "-inf" : "inf";
    len = std::strlen(text);
    std::memcpy(out, text, len);
  } else {
    auto res =
        std::to_chars(out, out + kMaxNumberChars, value, std::chars_format::fixed, precision);
    len = static_cast<size_t>(res.ptr - out);
  }
  return PadLeft(out, len, width);
}

char* FormatInt(char* out, long long value, int width) {
  if (value >= 0) {
    size_t len = DigitCount(static_cast<uint64_t>(value));
    out = Blanks(out, len, width);
    DigitsBackward(out + len, static_cast<uint64_t>(value));
    return out + len;
  }
  auto res = std::to_chars(out, out + 24, value);
  return PadLeft(out, static_cast<size_t>(res.ptr - out), width);
}

std::string ShortestString(double value) {
  char buf[32];  // the longest shortest form of a double is 24 characters
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

std::string FixedString(double value, int width, int precision) {
  char buf[kMaxNumberChars + 64];
  char* end = FormatFixed(buf, value, width, precision);
  return std::string(buf, end);
}

namespace {

// atoi's reading of `text`, saturating at [lo, hi]. The magnitude is
// accumulated without sign and held at hi + 1 at most, so nothing overflows.
int64_t ToSaturated(std::string_view text, int64_t lo, int64_t hi) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const uint64_t limit = static_cast<uint64_t>(hi) + 1;
  uint64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value > limit / 10 ? limit : value * 10 + static_cast<uint64_t>(text[i] - '0');
    if (value > limit) value = limit;
  }
  if (negative) return value >= limit ? lo : -static_cast<int64_t>(value);
  return value > static_cast<uint64_t>(hi) ? hi : static_cast<int64_t>(value);
}

}  // namespace

int ToInt(std::string_view text) { return static_cast<int>(ToSaturated(text, INT_MIN, INT_MAX)); }

int64_t ToInt64(std::string_view text) { return ToSaturated(text, INT64_MIN, INT64_MAX); }

double ToDouble(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

}  // namespace olbek::platform
