// The benchmark's floor: reads every line of the given input data sets, parses
// the two numbers and writes one row of the output format per pair with
// buffered output, without the engine or any checkpoint. Its wall time is the
// cost of reading, parsing and formatting alone.
//
//   floor [--platform] OUT_DIR INPUT...
//
// Rows are formatted with std::to_chars; --platform formats them with the
// program's own FormatFixed/FormatInt instead.
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace {

constexpr size_t kChunk = 1 << 20;
constexpr size_t kOutBuf = 64 * 1024;
constexpr size_t kMaxRow = 14 * 340 + 5 * 24;

bool use_platform = false;

char* Pad(char* out, char* end, int width) {
  size_t len = static_cast<size_t>(end - out);
  if (len >= static_cast<size_t>(width)) return end;
  size_t pad = static_cast<size_t>(width) - len;
  std::memmove(out + pad, out, len);
  std::memset(out, ' ', pad);
  return out + width;
}

char* Fixed(char* p, double v) {
  if (use_platform) return olbek::platform::FormatFixed(p, v, 10, 6);
  return Pad(p, std::to_chars(p, p + 340, v, std::chars_format::fixed, 6).ptr, 10);
}

char* Int(char* p, int v, int width) {
  if (use_platform) return olbek::platform::FormatInt(p, v, width);
  return Pad(p, std::to_chars(p, p + 24, v).ptr, width);
}

char* Put(char* p, std::string_view s) {
  std::memcpy(p, s.data(), s.size());
  return p + s.size();
}

// The 19 columns and their separators; the outputs the engine would compute
// are stood in for by values derived from the pair.
char* Row(char* p, double dt, double da) {
  p = Int(p, 999, 1);
  const double first[] = {dt, da, 200.0 - dt, 180.5, 99.25, 34.0, 134.0};
  for (double v : first) p = Fixed(Put(p, ","), v);
  p = Put(p, ",");
  p = Fixed(p, da * 0.99);
  p = Fixed(Put(p, ","), da);
  p = Fixed(Put(p, ", "), da * 0.01);
  p = Fixed(Put(p, ",  "), da * 0.02);
  p = Fixed(Put(p, ",  "), da * 0.5);
  p = Fixed(Put(p, ",  "), da * 0.6);
  p = Put(p, ",");
  for (int code : {0, 0, 0, 0}) p = Put(Int(p, code, 3), ",");
  p = Int(p, 555, 3);
  return Put(p, "\n");
}

const char* SkipSpace(const char* p, const char* end) {
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  return p;
}

// "DT DA", "DT,DA" or "DT , DA"; false for anything else.
bool Parse(const char* p, const char* end, double* dt, double* da) {
  p = SkipSpace(p, end);
  auto r = std::from_chars(p, end, *dt);
  if (r.ec != std::errc()) return false;
  p = SkipSpace(r.ptr, end);
  if (p < end && *p == ',') p = SkipSpace(p + 1, end);
  return std::from_chars(p, end, *da).ec == std::errc();
}

class Writer {
 public:
  explicit Writer(int fd) : fd_(fd), buf_(kOutBuf) {}
  ~Writer() { Flush(); }
  char* Reserve() {
    if (len_ + kMaxRow > buf_.size()) Flush();
    return buf_.data() + len_;
  }
  void Commit(char* end) { len_ = static_cast<size_t>(end - buf_.data()); }
  void Flush() {
    for (size_t at = 0; at < len_;) {
      ssize_t n = ::write(fd_, buf_.data() + at, len_ - at);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    len_ = 0;
  }

 private:
  int fd_;
  std::vector<char> buf_;
  size_t len_ = 0;
};

// Reads `in` chunk by chunk, keeping a partial last line for the next chunk.
long long Process(int in, Writer& out) {
  std::vector<char> buf(kChunk + 4096);
  size_t have = 0;
  long long pairs = 0;
  for (;;) {
    ssize_t n = ::read(in, buf.data() + have, kChunk);
    if (n < 0) return -1;
    have += static_cast<size_t>(n);
    const char* p = buf.data();
    const char* end = p + have;
    for (;;) {
      const char* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
      if (lf == nullptr) break;
      double dt, da;
      if (Parse(p, lf, &dt, &da)) {
        out.Commit(Row(out.Reserve(), dt, da));
        ++pairs;
      }
      p = lf + 1;
    }
    have = static_cast<size_t>(end - p);
    std::memmove(buf.data(), p, have);
    if (n == 0) return pairs;
  }
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  if (argc > 1 && std::strcmp(argv[1], "--platform") == 0) {
    use_platform = true;
    ++first;
  }
  if (argc - first < 2) {
    std::fprintf(stderr, "usage: floor [--platform] OUT_DIR INPUT...\n");
    return 2;
  }
  std::string dir = argv[first];
  long long pairs = 0;
  for (int i = first + 1; i < argc; ++i) {
    int in = ::open(argv[i], O_RDONLY);
    std::string name = dir + "/out" + std::to_string(i - first) + ".csv";
    int out = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0) return 1;
    {
      Writer w(out);
      long long n = Process(in, w);
      if (n < 0) return 1;
      pairs += n;
    }
    ::close(in);
    ::close(out);
  }
  return pairs > 0 ? 0 : 1;
}
