// Shared by the unit and end-to-end tests: reading back what a routine wrote
// to the console stream a test gave its context.
#pragma once

#include <cstdio>
#include <string>

namespace olbek::testing {

/// Everything written to `file` (a tmpfile() standing in for the console) so far.
inline std::string ReadAll(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, file)) > 0;) text.append(buf, n);
  return text;
}

}  // namespace olbek::testing
