// Fuzz target for the NDEF value setter: a keyword and a value as the
// tokenizer hands them over (each at most 127 characters, no NUL). Numeric
// keywords accept exactly the plain numbers, name keywords exactly the names
// that can be part of a file name, and a refused line changes nothing.
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "defs/defs.h"
#include "fuzz/fuzz_util.h"

namespace {

using namespace olbek;
using olbek::fuzz::Check;

constexpr size_t kTokenChars = 127;

// Digits with at most one '.', up to the value's LF; empty passes.
bool PlainNumber(std::string_view value) {
  value = value.substr(0, value.find('\n'));
  if (std::count(value.begin(), value.end(), '.') > 1) return false;
  return value.find_first_not_of("0123456789.") == std::string_view::npos;
}

bool SameDouble(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

enum class Kind { kEnd, kText, kDouble, kInt, kTruncated, kUnknown };

Kind KindOf(std::string_view key) {
  if (key == "ENDDEF") return Kind::kEnd;
  if (key == "INFILE" || key == "INTYPE" || key == "OUTTYPE") return Kind::kText;
  if (key.substr(0, 6) == "PLSTAT" || key == "FDCPTS" || key == "FDPTS") return Kind::kInt;
  if (key == "PIFFSMOD") return Kind::kTruncated;
  if (key == "FDNM" || key == "FDC" || key == "FDZ" || key == "FDNV" || key == "FFPFAIL" ||
      key == "PITTFF") {
    return Kind::kDouble;
  }
  return Kind::kUnknown;
}

// The field a numeric keyword stores into.
double NumberField(std::string_view key, const AW& aw) {
  if (key.substr(0, 6) == "PLSTAT") return aw.PLSTAT;
  if (key == "FDCPTS") return aw.FDCPTS;
  if (key == "FDPTS") return aw.FDPTS;
  if (key == "PIFFSMOD") return aw.PIFFSMOD;
  if (key == "FDNM") return aw.FDNM;
  if (key == "FDC") return aw.FDC;
  if (key == "FDZ") return aw.FDZ;
  if (key == "FDNV") return aw.FDNV;
  if (key == "FFPFAIL") return aw.FFPFAIL;
  return aw.PITTFF;
}

// A name: not empty, short enough, no path separator, comma or control byte.
bool GoodName(std::string_view key, std::string_view value) {
  if (!value.empty() && value.back() == '\n') value.remove_suffix(1);
  size_t max_len = key == "INFILE" ? std::string_view::npos : 7;
  if (value.empty() || value.size() > max_len) return false;
  for (char c : value) {
    if (c == '/' || c == '\\' || c == ',' || static_cast<unsigned char>(c) < 0x20) return false;
  }
  return true;
}

std::string& TextField(std::string_view key, DW& dw) {
  if (key == "INFILE") return dw.INFILE;
  if (key == "INTYPE") return dw.INTYPE;
  return dw.OUTTYPE;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Keyword up to the first NUL, value after it up to the next.
  std::string_view in(reinterpret_cast<const char*>(data), size);
  size_t nul = in.find('\0');
  KS ks;
  ks.KSKEY = in.substr(0, std::min(nul, kTokenChars));
  if (nul != std::string_view::npos) {
    std::string_view rest = in.substr(nul + 1);
    ks.KSVAL = rest.substr(0, std::min(rest.find('\0'), kTokenChars));
  }

  Context& ctx = fuzz::QuietContext();
  DW dw;
  AW aw;
  initAW(&aw);
  const DW dw0 = dw;
  const AW aw0 = aw;
  int rc = defs::SETNDVAL(ctx, ks, &dw, &aw);
  Check(rc == 0 || rc == 12, "the result is 0 or 12");
  Check(ctx.PRC == (rc == 0 ? 0 : 12), "a refusal and only a refusal is logged at 12");

  const std::string& key = ks.KSKEY;
  switch (KindOf(key)) {
    case Kind::kEnd:
      Check(rc == 0 && fuzz::SameDw(dw, dw0) && fuzz::SameAw(aw, aw0), "ENDDEF sets nothing");
      break;
    case Kind::kUnknown:
      Check(rc == 12, "an unknown keyword is refused");
      Check(fuzz::SameDw(dw, dw0) && fuzz::SameAw(aw, aw0), "an unknown keyword sets nothing");
      break;
    case Kind::kText: {
      Check(fuzz::SameAw(aw, aw0), "a name keyword leaves the engine workspace");
      bool good = GoodName(key, ks.KSVAL);
      Check((rc == 0) == good, "a name is accepted exactly when it can be a file name part");
      std::string want = ks.KSVAL;
      if (!want.empty() && want.back() == '\n') want.pop_back();
      DW expect = dw0;
      if (good) TextField(key, expect) = want;
      Check(fuzz::SameDw(dw, expect), "the name, less its line end, is stored; nothing else");
      break;
    }
    case Kind::kDouble:
    case Kind::kInt:
    case Kind::kTruncated: {
      Check(fuzz::SameDw(dw, dw0), "a numeric keyword leaves the DW");
      bool plain = PlainNumber(ks.KSVAL);
      Check((rc == 0) == plain, "a number is accepted exactly when it is plain");
      if (!plain) break;
      double got = NumberField(key, aw);
      double number = std::strtod(ks.KSVAL.c_str(), nullptr);
      if (KindOf(key) == Kind::kDouble) {
        Check(SameDouble(got, number), "a double as strtod");
      } else if (KindOf(key) == Kind::kTruncated) {
        // The number as a double, then its fraction cut off: 6.99...97 is 7.0 first.
        Check(got == std::clamp(std::trunc(number), double{INT_MIN}, double{INT_MAX}),
              "the double's integer part");
      } else {
        // A plain number's digits before any '.', saturated.
        Check(got == platform::ToInt(ks.KSVAL), "the integer part of a plain number");
      }
      break;
    }
  }
  return 0;
}
