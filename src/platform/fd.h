// Descriptor-level helpers shared by the platform's file and commit code; not
// part of the platform's interface. Every system call that writes, syncs,
// renames, cuts or opens goes through one of the wrappers here, so that a
// test can make it fail (FaultSeam).
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace olbek::platform::internal {

/// open(2), unless the seam fails it.
inline int SysOpen(const char* path, int flags, mode_t mode = 0644) {
  return FaultSeam::Fails(FaultSeam::kOpen, path) ? -1 : ::open(path, flags, mode);
}
/// write(2), unless the seam fails it.
inline ssize_t SysWrite(int fd, const void* data, size_t len) {
  return FaultSeam::Fails(FaultSeam::kWrite, nullptr, fd) ? -1 : ::write(fd, data, len);
}
/// fsync(2), unless the seam fails it.
inline int SysFsync(int fd) {
  return FaultSeam::Fails(FaultSeam::kFsync, nullptr, fd) ? -1 : ::fsync(fd);
}
/// fdatasync(2), unless the seam fails it.
inline int SysFdatasync(int fd) {
  return FaultSeam::Fails(FaultSeam::kFdatasync, nullptr, fd) ? -1 : ::fdatasync(fd);
}
/// syncfs(2), unless the seam fails it.
inline int SysSyncfs(int fd) {
  return FaultSeam::Fails(FaultSeam::kSyncfs, nullptr, fd) ? -1 : ::syncfs(fd);
}
/// rename(2), unless the seam fails it (its path is `from`).
inline int SysRename(const char* from, const char* to) {
  return FaultSeam::Fails(FaultSeam::kRename, from) ? -1 : ::rename(from, to);
}
/// ftruncate(2), unless the seam fails it.
inline int SysFtruncate(int fd, off_t length) {
  return FaultSeam::Fails(FaultSeam::kFtruncate, nullptr, fd) ? -1 : ::ftruncate(fd, length);
}

/// open(2) retried on EINTR, refusing directories; -1 on failure.
int OpenFile(const std::string& path, int flags);
/// Writes all `len` bytes, retrying on EINTR; false on a write error.
bool WriteAll(int fd, const char* data, size_t len);
/// "<what> <path>: <the system's reason>", from errno as the failing call left it.
std::string Reason(std::string_view what, const std::string& path);

}  // namespace olbek::platform::internal
