// Fuzz target for the definition-line tokenizer: any line of bytes splits
// into a keyword and a value that fit their fields, are drawn only from the
// examined head of the line, and leave the line itself alone.
#include <cstddef>
#include <cstdint>

#include "defs/defs.h"
#include "fuzz/fuzz_util.h"

namespace {

using olbek::KS;
using olbek::fuzz::Check;

constexpr size_t kExamined = 128;
constexpr size_t kTokenChars = 127;

bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20; }

// The part of the line the tokenizer may look at: up to 128 characters, up
// to a NUL.
std::string_view Examined(std::string_view line) {
  line = line.substr(0, kExamined);
  return line.substr(0, line.find('\0'));
}

// True when every character of `part` occurs in `head` at least as often:
// keyword and value are drawn from the examined head only.
bool DrawnFrom(std::string_view part, std::string_view head) {
  int count[256] = {};
  for (char c : head) ++count[static_cast<unsigned char>(c)];
  for (char c : part) {
    if (--count[static_cast<unsigned char>(c)] < 0) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  KS src;
  src.KSLINE.assign(reinterpret_cast<const char*>(data), size);
  src.KSKEY = "stale key";
  src.KSVAL = "stale value";
  KS tgt;
  tgt.KSLINE = "target line";
  olbek::defs::PSNDEF(src, &tgt);
  Check(tgt.KSLINE == "target line", "the target's line is untouched");
  Check(src.KSLINE.size() == size, "the source line is untouched");
  Check(tgt.KSKEY.size() <= kTokenChars && tgt.KSVAL.size() <= kTokenChars,
        "keyword and value fit their 128-character fields");

  std::string_view head = Examined(src.KSLINE);
  Check(tgt.KSKEY.empty() || head.find(tgt.KSKEY) != std::string_view::npos,
        "the keyword is a run of the examined head");
  for (char c : tgt.KSKEY) {
    Check(c != ' ' && c != '=' && c != '%' && !IsControl(c),
          "no blank, '=', '%' or control character in a keyword");
  }
  Check(DrawnFrom(tgt.KSVAL, head), "the value comes from the examined head");
  Check(tgt.KSVAL.find('\0') == std::string::npos, "no NUL in a value");
  if (!tgt.KSVAL.empty()) {
    Check(head.find('=') != std::string_view::npos, "a value only follows an '='");
  }
  if (!head.empty() && head[0] == '%') {
    Check(tgt.KSKEY.empty() && tgt.KSVAL.empty(), "a comment line gives nothing");
  }

  // The callers tokenize the global record in place: same result.
  KS self = src;
  olbek::defs::PSNDEF(self, &self);
  Check(self.KSKEY == tgt.KSKEY && self.KSVAL == tgt.KSVAL, "in-place call agrees");
  Check(self.KSLINE == src.KSLINE, "in-place call keeps the line");
  return 0;
}
