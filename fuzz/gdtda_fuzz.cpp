// Fuzz target for the input line reader: whatever a line holds, the pair
// the scan yields (or its refusal) is the one the C library's sscanf finds
// with the five patterns, the fast scan never reads past the line, a pair is
// taken exactly when strtod finds two numbers written only with signs,
// digits, points and exponents, each ending at white space, a comma or the
// line end, both at most 1e150 in magnitude, and a refused line leaves the
// I/O block untouched.
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "dataio/dataio.h"
#include "fuzz/fuzz_util.h"

namespace {

using namespace olbek;
using olbek::fuzz::Check;

bool SameDouble(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool Terminates(char c) { return c == ' ' || c == '\t' || c == '\r' || c == ',' || c == '\n'; }

// Where strtod ends a number starting at `at` in `text` (the work line,
// then the line's next character, then a NUL), when its text holds only
// signs, digits, points and exponent letters, stays inside the work line of
// `work` characters and is followed by a character a number may end at;
// npos otherwise.
size_t PlainEnd(const std::string& text, size_t at, size_t work) {
  while (at < work && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  char* end = nullptr;
  std::strtod(text.c_str() + at, &end);
  size_t stop = static_cast<size_t>(end - text.c_str());
  if (stop == at || stop > work) return std::string::npos;
  for (size_t i = at; i < stop; ++i) {
    if (std::strchr("+-0123456789.eE", text[i]) == nullptr) return std::string::npos;
  }
  return Terminates(text[stop]) ? stop : std::string::npos;
}

// Two such numbers, separated as the patterns allow.
bool PlainPairExpected(const std::string& text, size_t work) {
  size_t p = PlainEnd(text, 0, work);
  if (p == std::string::npos) return false;
  while (p < work && std::isspace(static_cast<unsigned char>(text[p]))) ++p;
  if (p < work && text[p] == ',') ++p;
  return PlainEnd(text, p, work) != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  std::string_view work = dataio::WorkLine(line);
  Check(work.size() <= dataio::kWorkLineChars && line.substr(0, work.size()) == work,
        "the work line is the head of the line");

  // The fast scan on a buffer of exactly the work line's size, so that the
  // address sanitizer sees any read beyond it.
  std::unique_ptr<char[]> exact(new char[work.size()]);
  std::memcpy(exact.get(), work.data(), work.size());
  std::string_view exact_work(exact.get(), work.size());
  double fast_dt = 0;
  double fast_da = 0;
  bool fast = dataio::ScanPair(exact_work, &fast_dt, &fast_da);
  double lib_dt = 0;
  double lib_da = 0;
  bool lib = dataio::ScanPairLibc(exact_work, &lib_dt, &lib_da);
  Check(fast == lib, "the scan accepts exactly the lines sscanf accepts");
  if (lib) {
    Check(SameDouble(fast_dt, lib_dt) && SameDouble(fast_da, lib_da),
          "the scan gives sscanf's pair");
  }

  std::string text(work);
  text += line.size() > work.size() ? line[work.size()] : '\n';
  bool taken = lib && PlainPairExpected(text, work.size()) && std::fabs(lib_dt) <= 1e150 &&
               std::fabs(lib_da) <= 1e150;

  Context& ctx = fuzz::QuietContext();
  KS ks;
  ks.KSLINE.assign(line);
  DW dw;
  dw.INDS = "/fuzz/input.txt";
  IOB iob;
  iob.DT = -7;
  iob.DA = -9;
  iob.RUL = 5;
  int rc = dataio::GDTDA(ctx, ks, dw, &iob);
  Check(iob.RUL == 5, "only DT and DA of the block are set");
  if (taken) {
    Check(rc == 0 && ctx.PRC == 0, "a pair is taken without a message");
    Check(SameDouble(iob.DT, lib_dt) && SameDouble(iob.DA, lib_da), "the block gets the pair");
  } else {
    Check(rc == 8 && ctx.PRC == 8, "a refused line is reported at level 8");
    Check(iob.DT == -7 && iob.DA == -9, "a refused line leaves the block");
  }
  return 0;
}
