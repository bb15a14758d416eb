// Number formatting and parsing with the C library's exact results, built on
// std::to_chars so the hot output path never goes through printf.
#include <charconv>
#include <climits>
#include <cmath>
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

}  // namespace

char* FormatFixed(char* out, double value, int width, int precision) {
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
    auto res = std::to_chars(out, out + kMaxNumberChars, value, std::chars_format::fixed,
                             precision);
    len = static_cast<size_t>(res.ptr - out);
  }
  return PadLeft(out, len, width);
}

char* FormatInt(char* out, long long value, int width) {
  auto res = std::to_chars(out, out + 24, value);
  return PadLeft(out, static_cast<size_t>(res.ptr - out), width);
}

std::string FixedString(double value, int width, int precision) {
  char buf[kMaxNumberChars + 64];
  char* end = FormatFixed(buf, value, width, precision);
  return std::string(buf, end);
}

int ToInt(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (value <= static_cast<long long>(INT_MAX) + 1) value = value * 10 + (text[i] - '0');
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

double ToDouble(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

}  // namespace olbek::platform
