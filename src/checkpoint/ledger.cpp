// The ledger: the sequence number of the last committed group, and for each
// node its committed output length with the print of its input at the
// committed position (format in docs/design.md). One place reads and writes
// it; the run and the tools read it through ReadLedger.
#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "checkpoint/checkpoint.h"

namespace olbek::checkpoint {

namespace {

// Ledger lines: "SEQ,<n>" first, then per node "<id>,<output length>", and
// with a print ",<input position>,<head hash>,<tail hash>" (hashes as 16
// hexadecimal digits).
constexpr std::string_view kSeqKey = "SEQ";
constexpr size_t kMaxLedgerLine = 1 << 20;
constexpr size_t kHashDigits = 16;

// The next comma-separated field of `text` (consumed).
std::string_view NextField(std::string_view& text) {
  size_t comma = text.find(',');
  std::string_view field = text.substr(0, comma);
  text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  return field;
}

bool ParseHash(std::string_view field, uint64_t* hash) {
  if (field.size() != kHashDigits) return false;
  uint64_t h = 0;
  for (char c : field) {
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return false;
    h = h << 4 | static_cast<uint64_t>(digit);
  }
  *hash = h;
  return true;
}

// The print after an entry's output length; none (position -1) when the
// entry has none or it is not whole.
InputPrint ParsePrint(std::string_view rest) {
  InputPrint print;
  std::string_view position = NextField(rest);
  std::string_view head = NextField(rest);
  std::string_view tail = NextField(rest);
  if (position.empty() || position.find_first_not_of("0123456789") != std::string_view::npos ||
      !ParseHash(head, &print.head) || !ParseHash(tail, &print.tail)) {
    return InputPrint{};
  }
  print.position = platform::ToInt64(position);
  return print;
}

void WriteHash(platform::OutputFile& out, uint64_t hash) {
  char hex[kHashDigits + 1];
  std::snprintf(hex, sizeof hex, "%016" PRIx64, hash);
  out.Write(std::string_view(hex, kHashDigits));
}

// The hash of a print's bytes: eight bytes at a time (as a little-endian
// word) xor-ed in and multiplied, the rest byte by byte, then mixed; about
// eight times faster than a byte-wise hash, for a check done at every commit.
uint64_t PrintHash(std::string_view bytes) {
  constexpr uint64_t kMultiplier = 0x9e3779b97f4a7c15ull;
  uint64_t h = 14695981039346656037ull ^ bytes.size();
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t word = 0;
    for (int b = 7; b >= 0; --b) word = word << 8 | static_cast<unsigned char>(bytes[i + b]);
    h = (h ^ word) * kMultiplier;
    h ^= h >> 32;
  }
  for (; i < bytes.size(); ++i) h = (h ^ static_cast<unsigned char>(bytes[i])) * kMultiplier;
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

uint64_t HashAt(platform::InputFile& in, int64_t from, size_t n, bool* whole) {
  char bytes[kPrintBytes];
  size_t got = in.ReadAt(from, bytes, n);
  *whole = *whole && got == n;
  return PrintHash(std::string_view(bytes, got));
}

}  // namespace

void ReadLedger(const std::string& path, Ledger* ledger) {
  *ledger = Ledger{};
  platform::InputFile in;
  if (!in.Open(path)) return;
  std::string line;
  int64_t pos = 0, next = 0;
  for (; in.ReadLine(pos, line, next, kMaxLedgerLine); pos = next) {
    if (!in.LastLineEnded()) break;
    std::string_view text(line);
    text.remove_suffix(1);
    std::string_view key = NextField(text);
    if (key.empty() || key.size() == line.size() - 1) continue;
    int64_t value = platform::ToInt64(NextField(text));
    if (pos == 0) {
      if (key != kSeqKey) return;  // not a ledger: know nothing
      ledger->seq = static_cast<uint64_t>(value);
      continue;
    }
    if (value < 0) continue;
    Ledger::Entry entry{std::string(key), value, -1};
    entry.committed_print = ParsePrint(text);
    ledger->entries.push_back(std::move(entry));
  }
}

void WriteLedger(platform::OutputFile& out, const Ledger& ledger, uint64_t seq) {
  out.Write(kSeqKey);
  out.Write(",");
  out.WriteInt(static_cast<long long>(seq));
  out.Write("\n");
  for (const Ledger::Entry& e : ledger.entries) {
    bool pending = e.pending >= 0;
    int64_t length = pending ? e.pending : e.committed;
    if (length < 0) continue;
    const InputPrint& print = pending ? e.pending_print : e.committed_print;
    out.Write(e.id);
    out.Write(",");
    out.WriteInt(length);
    if (print.position >= 0) {
      out.Write(",");
      out.WriteInt(print.position);
      out.Write(",");
      WriteHash(out, print.head);
      out.Write(",");
      WriteHash(out, print.tail);
    }
    out.Write("\n");
  }
}

InputPrint FirstLinePrint() { return InputPrint{0, PrintHash({}), PrintHash({})}; }

const Ledger::Entry* FindLedgerEntry(const Ledger& ledger, std::string_view id) {
  for (const Ledger::Entry& e : ledger.entries) {
    if (e.id == id) return &e;
  }
  return nullptr;
}

bool TakeInputPrint(platform::InputFile& in, int64_t position, InputPrint* print) {
  *print = InputPrint{};
  if (position < 0) return false;
  size_t n = static_cast<size_t>(std::min<int64_t>(position, kPrintBytes));
  bool whole = true;
  uint64_t head = HashAt(in, 0, n, &whole);
  // Within the first kPrintBytes the tail covers the head's bytes.
  const int64_t tail_from = position - static_cast<int64_t>(n);
  uint64_t tail = tail_from == 0 ? head : HashAt(in, tail_from, n, &whole);
  if (!whole) return false;
  *print = InputPrint{position, head, tail};
  return true;
}

bool InputUnchanged(const InputPrint& kept, platform::InputFile& in, int64_t position) {
  // Without a print of this position only its being a line start can be told.
  if (kept.position != position) return in.IsLineStart(position);
  InputPrint now;
  return TakeInputPrint(in, position, &now) && now.head == kept.head && now.tail == kept.tail;
}

}  // namespace olbek::checkpoint
