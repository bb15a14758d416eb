// The definition-line tokenizer: splits one SDEF or NDEF line into keyword
// and value, and the reading and name checks both definition readers share.
#include "defs/defs.h"

namespace olbek::defs {

namespace {

// Only this many leading characters of a line are examined by the tokenizer.
constexpr size_t kScanChars = 128;
// Room for keyword and value, terminator excluded.
constexpr size_t kTokenChars = 127;

bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20; }

// Scan state over the examined part of one line.
struct Scan {
  std::string_view text;
  size_t pos = 0;
  bool AtEnd() const { return pos >= text.size(); }
  char Peek() const { return text[pos]; }
};

// The examined part: at most kScanChars characters, ending at a NUL as the
// line's terminator would.
std::string_view Examined(const std::string& line) {
  std::string_view text(line);
  text = text.substr(0, std::min(text.size(), kScanChars));
  return text.substr(0, text.find('\0'));
}

// Keyword up to the first blank, control character, '=' or '%'. Returns the
// character that ended it (0 at the end of the line).
char ScanKeyword(Scan& s, std::string& key) {
  while (!s.AtEnd()) {
    char c = s.text[s.pos++];
    if (c == ' ' || IsControl(c) || c == '=' || c == '%') return IsControl(c) ? ' ' : c;
    key += c;
  }
  return 0;
}

// The value after the '=': quoted or not, see the line format of the
// definition files.
void ScanValue(Scan& s, std::string& value) {
  while (!s.AtEnd() && (s.Peek() == ' ' || IsControl(s.Peek()))) ++s.pos;
  if (s.AtEnd() || s.Peek() == '%') return;
  bool quoted = false;
  if (s.Peek() == '\'') {
    quoted = true;
    ++s.pos;
  }
  while (!s.AtEnd()) {
    char c = s.text[s.pos++];
    if (!quoted && (c == ' ' || c == '\t' || c == ';')) return;
    if (c == '\'') {
      // Inside quotes any quote closes them, so '' is an empty value and the
      // value goes on outside the quotes; outside quotes a quote belongs to
      // the value and ends it (an unquoted value never starts with one).
      if (quoted) {
        quoted = false;
        continue;
      }
      value += c;
      return;
    }
    value += c;
  }
}

}  // namespace

bool ReadDefLine(platform::InputFile& in, int64_t& pos, std::string& line) {
  int64_t next;
  // The rest of a longer line is passed over, never held in memory.
  if (!in.ReadLine(pos, line, next, kDefLineChars)) return false;
  pos = next;
  return true;
}

void PSNDEF(const KS& src, KS* tgt) {
  Scan s{Examined(src.KSLINE)};
  std::string key;
  std::string value;
  if (!s.AtEnd() && s.Peek() == '\t') ++s.pos;
  if (!s.AtEnd() && s.Peek() == ' ') ++s.pos;
  bool comment = !s.AtEnd() && s.Peek() == '%';
  if (!comment) {
    char end = ScanKeyword(s, key);
    if (end == ' ' || end == 0) {
      // Words between the keyword and the '=' are passed over.
      while (!s.AtEnd() && s.Peek() != '=') ++s.pos;
      if (!s.AtEnd()) {
        ++s.pos;
        end = '=';
      }
    }
    if (end == '=') ScanValue(s, value);
  }
  // src may be *tgt: the scan is complete before the target is written.
  if (key.size() > kTokenChars) key.resize(kTokenChars);
  if (value.size() > kTokenChars) value.resize(kTokenChars);
  tgt->KSKEY = std::move(key);
  tgt->KSVAL = std::move(value);
}

std::string_view DropLineEnd(std::string_view name) {
  if (!name.empty() && name.back() == '\n') name.remove_suffix(1);
  return name;
}

bool IsNamePart(std::string_view name, size_t max_len) {
  return !name.empty() && name.size() <= max_len && platform::IsCleanText(name, "/\\,");
}

}  // namespace olbek::defs
