// Text files on POSIX: buffered reading of whole lines at byte positions,
// and buffered writing and appending that never follows a symbolic link.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/fd.h"
#include "platform/platform.h"

namespace olbek::platform {

namespace internal {

// open(2) that retries on EINTR and refuses directories: a data set path that
// names a directory does not open, as text-mode opening never did.
int OpenFile(const std::string& path, int flags) {
  if (path.empty()) return -1;
  int fd;
  do {
    fd = SysOpen(path.c_str(), flags | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return -1;
  }
  return fd;
}

bool WriteAll(int fd, const char* data, size_t len) {
  while (len > 0) {
    ssize_t n = SysWrite(fd, data, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

std::string Reason(std::string_view what, const std::string& path) {
  std::string text(what);
  text += ' ';
  text += path;
  text += ": ";
  text += std::strerror(errno);
  return text;
}

}  // namespace internal

using internal::OpenFile;
using internal::SysFsync;
using internal::SysFtruncate;
using internal::WriteAll;

bool InputFile::Open(const std::string& path) {
  Close();
  fd_ = OpenFile(path, O_RDONLY);
  if (fd_ < 0) return false;
  buf_ = new char[kBufSize];
  buf_pos_ = 0;
  buf_len_ = 0;
  return true;
}

void InputFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  delete[] buf_;
  buf_ = nullptr;
  buf_len_ = 0;
}

// Loads the window starting at `pos`; false at end of file or on error.
bool InputFile::Fill(int64_t pos) {
  buf_pos_ = pos;
  buf_len_ = 0;
  for (;;) {
    ssize_t n = ::pread(fd_, buf_, kBufSize, pos);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buf_len_ = static_cast<size_t>(n);
    return true;
  }
}

bool InputFile::ReadLine(int64_t pos, std::string& line, int64_t& next, size_t keep) {
  line.clear();
  next = pos;
  line_ended_ = false;
  if (fd_ < 0 || pos < 0) return false;
  int64_t at = pos;
  bool cut = false;
  size_t total = 0;  // length of the whole physical line
  for (;;) {
    if (at < buf_pos_ || at >= buf_pos_ + static_cast<int64_t>(buf_len_)) {
      // Past the kept part only the line end is looked for, and a hole of a
      // sparse file holds none: skip it rather than read its zero bytes.
      if (cut && !SkipHole(at, &total)) break;
      if (!Fill(at)) break;  // end of file: the line (if any) ends here
    }
    const char* begin = buf_ + (at - buf_pos_);
    size_t avail = buf_len_ - static_cast<size_t>(at - buf_pos_);
    const char* lf = static_cast<const char*>(std::memchr(begin, '\n', avail));
    size_t part = lf != nullptr ? static_cast<size_t>(lf - begin) + 1 : avail;
    // Only the first `keep` bytes are kept; the rest is passed over.
    size_t room = keep - line.size();
    if (part > room) cut = true;
    line.append(begin, part > room ? room : part);
    total += part;
    at += static_cast<int64_t>(part);
    if (lf != nullptr) {
      line_ended_ = true;
      break;
    }
  }
  next = at;
  if (at == pos) return false;
  // Text-mode reading drops the CR of a CR LF, also when the cut fell on
  // the LF: the line without its CR is then exactly `keep` bytes long.
  size_t n = line.size();
  if (!cut && n >= 2 && line[n - 1] == '\n' && line[n - 2] == '\r') {
    line.erase(n - 2, 1);
  } else if (cut && line_ended_ && total == keep + 1 && line.back() == '\r') {
    line.back() = '\n';
  }
  return true;
}

// Moves `at` past a hole of the file; false when only a hole is left (the
// line then ends at the end of the file, `at` is moved there).
bool InputFile::SkipHole(int64_t& at, size_t* skipped) {
  off_t data = ::lseek(fd_, at, SEEK_DATA);
  if (data < 0 && errno == ENXIO) {
    struct stat st;
    if (::fstat(fd_, &st) == 0 && st.st_size > at) {
      *skipped += static_cast<size_t>(st.st_size - at);
      at = st.st_size;
    }
    return false;
  }
  if (data > at) {
    *skipped += static_cast<size_t>(data - at);
    at = data;
  }
  return true;
}

bool InputFile::IsLineStart(int64_t pos) {
  if (fd_ < 0 || pos < 0) return false;
  if (pos == 0) return true;
  char c = 0;
  ssize_t n;
  do {
    n = ::pread(fd_, &c, 1, pos - 1);
  } while (n < 0 && errno == EINTR);
  return n == 1 && c == '\n';
}

size_t InputFile::ReadAt(int64_t pos, char* out, size_t n) {
  if (fd_ < 0 || pos < 0) return 0;
  if (pos >= buf_pos_ &&
      pos + static_cast<int64_t>(n) <= buf_pos_ + static_cast<int64_t>(buf_len_)) {
    std::memcpy(out, buf_ + (pos - buf_pos_), n);
    return n;
  }
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::pread(fd_, out + got, n - got, pos + static_cast<int64_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  return got;
}

bool ReadFirstLine(const std::string& path, std::string& line, size_t keep) {
  line.clear();
  InputFile in;
  if (!in.Open(path)) return false;
  int64_t next;
  in.ReadLine(0, line, next, keep);
  return true;
}

bool CanOpenForReading(const std::string& path) {
  int fd = OpenFile(path, O_RDONLY);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool OutputFile::Open(const std::string& path, int flags) {
  Close();
  // Nothing is ever written through a symbolic link.
  fd_ = OpenFile(path, flags | O_NOFOLLOW);
  if (fd_ < 0) return false;
  buf_ = new char[kBufSize];
  len_ = 0;
  failed_ = false;
  struct stat st;
  written_ = ::fstat(fd_, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
  return true;
}

bool OutputFile::OpenWrite(const std::string& path) {
  return Open(path, O_WRONLY | O_CREAT | O_TRUNC);
}

bool OutputFile::OpenNew(const std::string& path) {
  return Open(path, O_WRONLY | O_CREAT | O_EXCL);
}

bool OutputFile::OpenAppend(const std::string& path) {
  return Open(path, O_WRONLY | O_CREAT | O_APPEND);
}

bool OutputFile::OpenAppendLines(const std::string& path, int64_t cut_to) {
  if (!Open(path, O_RDWR | O_CREAT | O_APPEND)) return false;
  if (cut_to >= 0) {
    if (written_ > cut_to) {
      if (SysFtruncate(fd_, cut_to) != 0) failed_ = true;
      written_ = cut_to;
    }
    return true;
  }
  struct stat st;
  if (::fstat(fd_, &st) != 0) return true;
  // Finds the end of the last complete line, reading backwards.
  off_t end = st.st_size;
  char chunk[4096];
  while (end > 0) {
    off_t from =
        end > static_cast<off_t>(sizeof chunk) ? end - static_cast<off_t>(sizeof chunk) : 0;
    ssize_t n = ::pread(fd_, chunk, static_cast<size_t>(end - from), from);
    if (n != end - from) return true;  // unreadable: leave the file as it is
    const void* lf = memrchr(chunk, '\n', static_cast<size_t>(n));
    if (lf != nullptr) {
      end = from + (static_cast<const char*>(lf) - chunk) + 1;
      break;
    }
    end = from;
  }
  if (end != st.st_size && SysFtruncate(fd_, end) != 0) failed_ = true;
  written_ = end;
  return true;
}

void OutputFile::Write(std::string_view text) {
  if (fd_ < 0) return;
  if (len_ + text.size() > kBufSize) {
    Flush();
    if (text.size() > kBufSize) {
      if (!WriteAll(fd_, text.data(), text.size())) failed_ = true;
      written_ += static_cast<int64_t>(text.size());
      return;
    }
  }
  std::memcpy(buf_ + len_, text.data(), text.size());
  len_ += text.size();
}

void OutputFile::WriteInt(long long value) {
  char* at = Reserve(kMaxNumberChars);
  Commit(static_cast<size_t>(FormatInt(at, value) - at));
}

void OutputFile::WriteFixed(double value) {
  char* at = Reserve(kMaxNumberChars);
  Commit(static_cast<size_t>(FormatFixed(at, value) - at));
}

char* OutputFile::Reserve(size_t n) {
  if (len_ + n > kBufSize) Flush();
  return buf_ + len_;
}

bool OutputFile::Flush() {
  if (fd_ < 0) return false;
  if (len_ > 0 && !WriteAll(fd_, buf_, len_)) failed_ = true;
  written_ += static_cast<int64_t>(len_);
  len_ = 0;
  return !failed_;
}

bool OutputFile::Sync() {
  if (!Flush()) return false;
  return SysFsync(fd_) == 0;
}

bool OutputFile::Close() {
  if (fd_ < 0) return true;
  bool ok = Flush();
  if (::close(fd_) != 0) ok = false;
  fd_ = -1;
  delete[] buf_;
  buf_ = nullptr;
  len_ = 0;
  return ok;
}

bool IsCleanText(std::string_view text, std::string_view forbidden) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || forbidden.find(c) != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

bool IsFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && IsCleanText(name, "/\\");
}

bool IsFileIn(std::string_view path, std::string_view dir) {
  return path.size() > dir.size() && path.substr(0, dir.size()) == dir &&
         IsFileName(path.substr(dir.size()));
}

bool AppendText(const std::string& path, std::string_view text) {
  int fd = OpenFile(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, text.data(), text.size());
  ::close(fd);
  return ok;
}

}  // namespace olbek::platform
