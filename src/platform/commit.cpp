// Staged files and the groups that commit them: temporary files created
// beside their targets, one record per group that lets a later run finish a
// group a crash interrupted, the per-system lock, and the placing of paths
// read back from checkpoints into this run's directories.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/fd.h"
#include "platform/platform.h"

namespace olbek::platform {

namespace {

constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::string_view kRecordHead = "UD_OLBEK commit ";
// A record lists at most a few dozen files; anything longer is not one.
constexpr size_t kMaxRecordBytes = 1 << 20;

std::string TempName(const std::string& target, std::string_view tag) {
  // The process id keeps two processes apart, the counter two stagings of
  // one target within a group.
  static std::atomic<unsigned long> counter{0};
  std::string temp = target;
  temp += '.';
  temp += tag;
  temp += '-';
  temp += std::to_string(static_cast<long>(::getpid()));
  temp += '-';
  temp += std::to_string(counter.fetch_add(1));
  temp += kTempSuffix;
  return temp;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

using internal::Reason;
using internal::SysFsync;
using internal::SysOpen;
using internal::SysRename;

// A descriptor, closed when it goes out of scope (-1: none).
struct OwnedFd {
  explicit OwnedFd(int f) : fd(f) {}
  OwnedFd(OwnedFd&& other) noexcept : fd(other.fd) { other.fd = -1; }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  OwnedFd& operator=(OwnedFd&&) = delete;
  ~OwnedFd() {
    if (fd >= 0) ::close(fd);
  }
  int fd;
};

// A directory opened for syncing.
OwnedFd OpenDirectory(const std::string& dir) {
  return OwnedFd(SysOpen(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// Starts writing the file's dirty pages without waiting for them, so that
// the fdatasync calls that follow find most of a group's blocks in one
// journal commit. Only a hint: its failure changes nothing, since the
// fdatasync of the same file decides.
void StartWriteback(int fd) { ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); }

// Makes the renames in directory `dir` (open as `dirfd`) durable.
bool SyncDirectory(int dirfd, const std::string& dir, std::string* err) {
  if (dirfd < 0) {
    *err = Reason("open", dir);
    return false;
  }
  if (SysFsync(dirfd) == 0) return true;
  *err = Reason("fsync", dir);
  return false;
}

// Cuts the file at `path` to `length` bytes when it is longer, and with
// `sync` makes its new length durable; a missing file has nothing to cut.
bool CutFile(const std::string& path, int64_t length, bool sync, std::string* err) {
  OwnedFd f(SysOpen(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
  if (f.fd < 0) {
    if (errno == ENOENT) return true;
    *err = Reason("open", path);
    return false;
  }
  struct stat st;
  if (::fstat(f.fd, &st) != 0) {
    *err = Reason("fstat", path);
    return false;
  }
  if (st.st_size > length && internal::SysFtruncate(f.fd, length) != 0) {
    *err = Reason("ftruncate", path);
    return false;
  }
  if (sync && internal::SysFdatasync(f.fd) != 0) {
    *err = Reason("fdatasync", path);
    return false;
  }
  return true;
}

void ReachFaultPoint(CommitGroup::FaultPoint point) {
  if (CommitGroup::fault_point != nullptr) CommitGroup::fault_point(point);
}

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace

bool AtomicFile::Begin(const std::string& target, std::string_view tag) {
  Abandon();
  // A directory in the target's place could never be replaced: fail now,
  // before anything is written, rather than at the rename.
  if (target.empty() || IsDirectory(target)) return false;
  target_ = target;
  temp_ = TempName(target, tag);
  if (!out_.OpenNew(temp_)) {
    temp_.clear();
    return false;
  }
  return true;
}

bool AtomicFile::Stage() { return out_.IsOpen() && out_.Flush(); }

bool AtomicFile::Release(std::string* temp, std::string* target) {
  if (!out_.IsOpen()) return false;
  bool ok = out_.Close();
  if (!ok) {
    std::remove(temp_.c_str());
    temp_.clear();
    return false;
  }
  *temp = std::move(temp_);
  *target = std::move(target_);
  temp_.clear();
  return true;
}

bool AtomicFile::Commit() {
  if (!out_.IsOpen()) return false;
  bool ok = out_.Sync();
  ok = out_.Close() && ok;
  ok = ok && SysRename(temp_.c_str(), target_.c_str()) == 0;
  if (!ok) std::remove(temp_.c_str());
  temp_.clear();
  return ok;
}

void AtomicFile::Abandon() {
  if (!out_.IsOpen()) return;
  out_.Close();
  std::remove(temp_.c_str());
  temp_.clear();
}

bool IsStagedName(std::string_view name, std::string_view tag) {
  if (!EndsWith(name, kTempSuffix)) return false;
  name.remove_suffix(kTempSuffix.size());
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string_view mark = name.substr(dot + 1);
  if (mark.size() <= tag.size() + 1 || mark.substr(0, tag.size()) != tag ||
      mark[tag.size()] != '-') {
    return false;
  }
  for (char c : mark.substr(tag.size() + 1)) {
    if ((c < '0' || c > '9') && c != '-') return false;
  }
  return true;
}

void CommitGroup::SetPlace(std::string dir, std::string record_name) {
  Abandon();
  dir_ = std::move(dir);
  record_ = std::move(record_name);
}

void CommitGroup::SetDurability(Durability how, std::string outputs_dir) {
  durability_ = how;
  outputs_dir_ = std::move(outputs_dir);
}

bool CommitGroup::Add(AtomicFile& f) {
  std::string temp, target;
  if (!f.Release(&temp, &target)) return false;
  return Add(std::move(temp), std::move(target));
}

bool CommitGroup::Add(std::string temp, std::string target) {
  Staged s{std::move(temp), std::move(target)};
  if (!IsFileIn(s.target, dir_)) {
    std::remove(s.temp.c_str());
    return false;
  }
  for (Staged& old : files_) {
    if (old.target == s.target) {
      std::remove(old.temp.c_str());
      old.temp = std::move(s.temp);
      return true;
    }
  }
  files_.push_back(std::move(s));
  return true;
}

const std::string& CommitGroup::Current(const std::string& path) const {
  for (const Staged& s : files_) {
    if (s.target == path) return s.temp;
  }
  return path;
}

void CommitGroup::Cut(const std::string& path, int64_t length) {
  for (CutTo& c : cuts_) {
    if (c.path == path) {
      c.length = length;
      return;
    }
  }
  cuts_.push_back(CutTo{path, length});
}

void CommitGroup::Cover(const OutputFile& out) {
  if (!out.IsOpen()) return;
  for (int fd : covered_) {
    if (fd == out.fd()) return;
  }
  covered_.push_back(out.fd());
}

std::string CommitGroup::Targets() const {
  std::string names;
  for (const Staged& s : files_) {
    if (!names.empty()) names += ' ';
    names += s.target;
  }
  return names;
}

bool CommitGroup::WriteRecord(uint64_t seq, std::string* err) {
  std::string text(kRecordHead);
  text += std::to_string(seq);
  text += '\n';
  for (const Staged& s : files_) {
    text += "R\t";
    text += s.temp.substr(dir_.size());
    text += '\t';
    text += s.target.substr(dir_.size());
    text += '\n';
  }
  for (const CutTo& c : cuts_) {
    text += "T\t";
    text += c.path;
    text += '\t';
    text += std::to_string(c.length);
    text += '\n';
  }
  // The count covers both kinds of entry: a reader that finds fewer lines
  // takes the record as torn.
  text += "END\t";
  text += std::to_string(files_.size() + cuts_.size());
  text += '\n';
  std::string path = dir_ + record_;
  int fd = internal::OpenFile(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW);
  if (fd < 0) {
    *err = Reason("open", path);
    return false;
  }
  bool ok = internal::WriteAll(fd, text.data(), text.size());
  if (!ok) *err = Reason("write", path);
  if (ok && durability_ == Durability::kFiles && internal::SysFdatasync(fd) != 0) {
    *err = Reason("fdatasync", path);
    ok = false;
  }
  if (::close(fd) != 0 && ok) {
    *err = Reason("close", path);
    ok = false;
  }
  if (!ok) std::remove(path.c_str());
  return ok;
}

bool CommitGroup::SyncMembers(int dirfd, std::string* err) {
  // The stagers closed their files: each is opened again by name.
  std::vector<OwnedFd> staged;
  staged.reserve(files_.size());
  for (const Staged& s : files_) {
    staged.emplace_back(SysOpen(s.temp.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (staged.back().fd < 0) {
      *err = Reason("open", s.temp);
      return false;
    }
  }
  for (const OwnedFd& f : staged) StartWriteback(f.fd);
  for (int fd : covered_) StartWriteback(fd);
  for (size_t i = 0; i < staged.size(); ++i) {
    if (internal::SysFdatasync(staged[i].fd) != 0) {
      *err = Reason("fdatasync", files_[i].temp);
      return false;
    }
  }
  for (int fd : covered_) {
    if (internal::SysFdatasync(fd) != 0) {
      *err = Reason("fdatasync", "of an output data set");
      return false;
    }
  }
  // The names: the staged files' in the group's directory, the outputs'
  // (which a start may have created) in theirs.
  if (!SyncDirectory(dirfd, dir_, err)) return false;
  if ((covered_.empty() && cuts_.empty()) || outputs_dir_.empty() || outputs_dir_ == dir_) {
    return true;
  }
  OwnedFd outputs = OpenDirectory(outputs_dir_);
  return SyncDirectory(outputs.fd, outputs_dir_, err);
}

bool CommitGroup::SyncGroup(int dirfd, std::string* err) {
  // One sync per file system makes the staged files, the record (content
  // and name) and every row the group covers durable before any rename.
  constexpr size_t kMaxDevices = 8;
  dev_t synced[kMaxDevices];
  size_t devices = 0;
  auto sync_fs_of = [&](int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return false;
    for (size_t d = 0; d < devices; ++d) {
      if (synced[d] == st.st_dev) return true;
    }
    if (internal::SysSyncfs(fd) != 0) return false;
    if (devices < kMaxDevices) synced[devices++] = st.st_dev;
    return true;
  };
  if (!sync_fs_of(dirfd)) {
    *err = Reason("syncfs", dir_);
    return false;
  }
  for (int fd : covered_) {
    if (!sync_fs_of(fd)) {
      *err = Reason("syncfs", "of an output data set");
      return false;
    }
  }
  return true;
}

bool CommitGroup::RenameStaged(std::string* err) {
  for (const Staged& s : files_) {
    if (SysRename(s.temp.c_str(), s.target.c_str()) != 0) {
      *err = Reason("rename", s.temp);
      return false;
    }
    ReachFaultPoint(kRenamed);
  }
  return true;
}

bool CommitGroup::CutOutputs(std::string* err) {
  const bool sync = durability_ == Durability::kFiles;
  for (const CutTo& c : cuts_) {
    if (!CutFile(c.path, c.length, sync, err)) return false;
  }
  return true;
}

void CommitGroup::Forget() {
  files_.clear();
  cuts_.clear();
  covered_.clear();
}

bool CommitGroup::Commit(uint64_t seq, std::string* err, bool* recorded) {
  *recorded = false;
  if (empty()) return true;
  OwnedFd dir = OpenDirectory(dir_);
  if (dir.fd < 0) {
    *err = Reason("open", dir_);
    Abandon();
    return false;
  }
  ReachFaultPoint(kBeforeRecord);
  // Per file, everything the record names is durable before it is written;
  // one syncfs after it makes the record durable together with the rest.
  const bool per_file = durability_ == Durability::kFiles;
  if (per_file && !SyncMembers(dir.fd, err)) {
    Abandon();
    return false;
  }
  if (!WriteRecord(seq, err)) {
    Abandon();
    return false;
  }
  if (!(per_file ? SyncDirectory(dir.fd, dir_, err) : SyncGroup(dir.fd, err))) {
    std::remove((dir_ + record_).c_str());
    Abandon();
    return false;
  }
  *recorded = true;
  ReachFaultPoint(kRecorded);
  bool ok = RenameStaged(err) && CutOutputs(err);
  ReachFaultPoint(kCut);
  ok = ok && SyncDirectory(dir.fd, dir_, err);
  ReachFaultPoint(kSynced);
  // The record goes only once the group is whole on disk; after a failure
  // it stays, with the staged files it names, for the next run to complete.
  if (ok) ::unlinkat(dir.fd, record_.c_str(), 0);
  Forget();
  return ok;
}

void CommitGroup::Abandon() {
  for (const Staged& s : files_) std::remove(s.temp.c_str());
  Forget();
}

bool ReadCommitRecord(const std::string& path, CommitRecord* rec) {
  *rec = CommitRecord{};
  InputFile in;
  if (!in.Open(path)) return false;
  std::string line;
  int64_t pos = 0, next = 0;
  if (!in.ReadLine(pos, line, next, kMaxRecordBytes) || !in.LastLineEnded()) return false;
  if (line.compare(0, kRecordHead.size(), kRecordHead) != 0) return false;
  rec->seq = static_cast<uint64_t>(ToInt64(std::string_view(line).substr(kRecordHead.size())));
  for (pos = next; in.ReadLine(pos, line, next, kMaxRecordBytes); pos = next) {
    if (!in.LastLineEnded()) return false;  // torn: the record was not finished
    line.pop_back();
    size_t t1 = line.find('\t');
    size_t t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
    std::string_view kind = std::string_view(line).substr(0, t1);
    if (kind == "END") {
      size_t entries = rec->renames.size() + rec->cuts.size();
      return t1 != std::string::npos &&
             ToInt64(std::string_view(line).substr(t1 + 1)) == static_cast<int64_t>(entries);
    }
    if (t2 == std::string::npos) return false;
    std::string first = line.substr(t1 + 1, t2 - t1 - 1);
    std::string second = line.substr(t2 + 1);
    if (kind == "R") {
      rec->renames.emplace_back(std::move(first), std::move(second));
    } else if (kind == "T") {
      rec->cuts.emplace_back(std::move(first), ToInt64(second));
    } else {
      return false;
    }
  }
  return false;
}

bool ApplyCommitRecord(const std::string& dir, std::string_view tag, const std::string& cut_dir,
                       const CommitRecord& rec, std::string* err) {
  bool ok = true;
  for (const auto& [temp, target] : rec.renames) {
    // Only a staged file of this system may replace a file of its directory.
    if (!IsFileName(temp) || !IsFileName(target) || !IsStagedName(temp, tag) ||
        temp.compare(0, target.size() + 1, target + ".") != 0) {
      continue;
    }
    std::string from = dir + temp;
    if (!Exists(from)) continue;  // renamed before the interruption
    if (SysRename(from.c_str(), (dir + target).c_str()) != 0) {
      if (ok) *err = Reason("rename", from);
      ok = false;
    }
  }
  for (const auto& [path, length] : rec.cuts) {
    if (!IsFileIn(path, cut_dir) || length < 0) continue;
    std::string why;
    if (!CutFile(path, length, false, &why)) {
      if (ok) *err = why;
      ok = false;
    }
  }
  OwnedFd dirfd = OpenDirectory(dir);
  std::string why;
  if (!SyncDirectory(dirfd.fd, dir, &why)) {
    if (ok) *err = why;
    ok = false;
  }
  return ok;
}

void RemoveStagedFiles(const std::string& dir, std::string_view tag) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return;
  while (const dirent* e = ::readdir(d)) {
    if (IsStagedName(e->d_name, tag)) ::unlinkat(::dirfd(d), e->d_name, 0);
  }
  ::closedir(d);
}

FileLock::Result FileLock::Acquire(const std::string& path) {
  Release();
  // O_NONBLOCK: a fifo in the lock's place must not hold the run at open.
  fd_ = SysOpen(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  // A directory that cannot be written still lets an existing lock be taken.
  if (fd_ < 0) fd_ = SysOpen(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) return Result::kUnavailable;
  // Only a regular file is a lock: a directory or a fifo opens too.
  struct stat st;
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    Release();
    return Result::kUnavailable;
  }
  int rc;
  do {
    rc = ::flock(fd_, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return Result::kHeld;
  bool busy = errno == EWOULDBLOCK;
  Release();
  return busy ? Result::kBusy : Result::kUnavailable;
}

void FileLock::Release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool IsSameDirectory(std::string_view dir, const std::string& own, std::string_view tail) {
  if (dir == own) return true;
  // Under another root, or this root spelled otherwise: the same place in it.
  if (EndsWith(dir, tail)) return true;
  char a[PATH_MAX], b[PATH_MAX];
  std::string d(dir);
  return ::realpath(d.c_str(), a) != nullptr && ::realpath(own.c_str(), b) != nullptr &&
         std::string_view(a) == std::string_view(b);
}

bool PlaceIn(std::string_view path, const std::string& dir, std::string_view tail,
             std::string* placed) {
  size_t sep = path.rfind(kDirSep);
  if (sep == std::string_view::npos) return false;
  std::string_view name = path.substr(sep + 1);
  if (!IsFileName(name) || !IsSameDirectory(path.substr(0, sep + 1), dir, tail)) return false;
  *placed = dir;
  *placed += name;
  return true;
}

}  // namespace olbek::platform
