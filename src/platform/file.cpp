// Text files on POSIX: buffered reading of whole lines at byte positions,
// buffered writing and appending, and the atomic replace used for every
// checkpoint file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace olbek::platform {

namespace {

// open(2) that retries on EINTR and refuses directories: a data set path that
// names a directory does not open, as text-mode opening never did.
int OpenFile(const std::string& path, int flags) {
  if (path.empty()) return -1;
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool WriteAll(int fd, const char* data, size_t len) {
  while (len > 0) {
    ssize_t n = ::write(fd, data, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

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

bool InputFile::ReadLine(int64_t pos, std::string& line, int64_t& next) {
  line.clear();
  next = pos;
  if (fd_ < 0 || pos < 0) return false;
  int64_t at = pos;
  for (;;) {
    if (at < buf_pos_ || at >= buf_pos_ + static_cast<int64_t>(buf_len_)) {
      if (!Fill(at)) break;  // end of file: the line (if any) ends here
    }
    const char* begin = buf_ + (at - buf_pos_);
    size_t avail = buf_len_ - static_cast<size_t>(at - buf_pos_);
    const char* lf = static_cast<const char*>(std::memchr(begin, '\n', avail));
    if (lf != nullptr) {
      line.append(begin, static_cast<size_t>(lf - begin) + 1);
      at += (lf - begin) + 1;
      break;
    }
    line.append(begin, avail);
    at += static_cast<int64_t>(avail);
  }
  next = at;
  if (at == pos) return false;
  size_t n = line.size();
  if (n >= 2 && line[n - 1] == '\n' && line[n - 2] == '\r') {
    line.erase(n - 2, 1);
  }
  return true;
}

bool ReadFirstLine(const std::string& path, std::string& line) {
  line.clear();
  InputFile in;
  if (!in.Open(path)) return false;
  int64_t next;
  in.ReadLine(0, line, next);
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
  fd_ = OpenFile(path, flags);
  if (fd_ < 0) return false;
  buf_ = new char[kBufSize];
  len_ = 0;
  failed_ = false;
  return true;
}

bool OutputFile::OpenWrite(const std::string& path) {
  return Open(path, O_WRONLY | O_CREAT | O_TRUNC);
}

bool OutputFile::OpenAppend(const std::string& path) {
  return Open(path, O_WRONLY | O_CREAT | O_APPEND);
}

bool OutputFile::OpenAppendLines(const std::string& path) {
  if (!Open(path, O_RDWR | O_CREAT | O_APPEND)) return false;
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
  if (end != st.st_size && ::ftruncate(fd_, end) != 0) failed_ = true;
  return true;
}

void OutputFile::Write(std::string_view text) {
  if (fd_ < 0) return;
  if (len_ + text.size() > kBufSize) {
    Flush();
    if (text.size() > kBufSize) {
      if (!WriteAll(fd_, text.data(), text.size())) failed_ = true;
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
  len_ = 0;
  return !failed_;
}

bool OutputFile::Sync() {
  if (!Flush()) return false;
  return ::fsync(fd_) == 0;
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

bool AtomicFile::Begin(const std::string& target) {
  Abandon();
  synced_ = false;
  target_ = target;
  temp_ = target + ".tmp";
  if (!out_.OpenWrite(temp_)) {
    temp_.clear();
    return false;
  }
  return true;
}

bool AtomicFile::Stage() { return out_.IsOpen() && out_.Flush(); }

void AtomicFile::SyncAll(AtomicFile* const* files, size_t count) {
  constexpr size_t kMaxDevices = 8;
  dev_t synced_devices[kMaxDevices];
  size_t devices = 0;
  for (size_t i = 0; i < count; ++i) {
    AtomicFile* f = files[i];
    struct stat st;
    if (!f->out_.IsOpen() || !f->out_.Flush() || ::fstat(f->out_.fd(), &st) != 0) continue;
    bool seen = false;
    for (size_t d = 0; d < devices && !seen; ++d) seen = synced_devices[d] == st.st_dev;
    if (!seen) {
      if (::syncfs(f->out_.fd()) != 0) continue;
      if (devices < kMaxDevices) synced_devices[devices++] = st.st_dev;
    }
    f->synced_ = true;
  }
}

bool AtomicFile::Prepare() {
  if (prepared_) return true;
  if (!out_.IsOpen()) return false;
  // Content written after a file-system sync still needs a sync of its own.
  bool ok = (synced_ && out_.buffered() == 0) || out_.Sync();
  ok = out_.Close() && ok;
  if (!ok) {
    std::remove(temp_.c_str());
    temp_.clear();
    return false;
  }
  prepared_ = true;
  return true;
}

bool AtomicFile::Commit() {
  if (!Prepare()) return false;
  prepared_ = false;
  bool ok = std::rename(temp_.c_str(), target_.c_str()) == 0;
  if (!ok) std::remove(temp_.c_str());
  temp_.clear();
  return ok;
}

void AtomicFile::Abandon() {
  if (!out_.IsOpen() && !prepared_) return;
  out_.Close();
  prepared_ = false;
  std::remove(temp_.c_str());
  temp_.clear();
}

bool IsFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
  }
  return true;
}

bool IsFileIn(std::string_view path, std::string_view dir) {
  return path.size() > dir.size() && path.substr(0, dir.size()) == dir &&
         IsFileName(path.substr(dir.size()));
}

bool AppendText(const std::string& path, std::string_view text) {
  int fd = OpenFile(path, O_WRONLY | O_CREAT | O_APPEND);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, text.data(), text.size());
  ::close(fd);
  return ok;
}

}  // namespace olbek::platform
