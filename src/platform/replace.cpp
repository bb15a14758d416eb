// Whole files replaced at once: the companion tools' pages, tables, models
// and definitions. The content goes to a temporary name beside the target,
// is synced and renamed over it, and the directory is synced, so a kill or a
// full disk leaves either the old file or the new one, never a cut one.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

#include "platform/fd.h"
#include "platform/platform.h"

namespace olbek::platform {

namespace {

using internal::Reason;

std::string DirectoryOf(const std::string& path) {
  size_t sep = path.rfind(kDirSep);
  if (sep == std::string::npos) return ".";
  if (sep == 0) return "/";
  return path.substr(0, sep);
}

// Creates the temporary file beside `path`, lets `write` write the content
// to it (false with *err set when it cannot), then syncs it, renames it over
// `path` and syncs the directory; a failure before the rename leaves `path`
// untouched.
bool ReplaceWith(
    const std::string& path,
    const std::function<bool(int fd, const std::string& temp, std::string* err)>& write,
    std::string* err) {
  std::string temp = path + ".replace-" + std::to_string(static_cast<long>(::getpid())) + ".tmp";
  int fd = internal::OpenFile(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    *err = Reason("cannot create", temp);
    return false;
  }
  bool ok = write(fd, temp, err);
  if (ok && internal::SysFsync(fd) != 0) {
    *err = Reason("cannot sync", temp);
    ok = false;
  }
  if (::close(fd) != 0 && ok) {
    *err = Reason("cannot close", temp);
    ok = false;
  }
  if (ok && internal::SysRename(temp.c_str(), path.c_str()) != 0) {
    *err = Reason("cannot rename over", path);
    ok = false;
  }
  if (!ok) {
    int saved = errno;
    std::remove(temp.c_str());
    errno = saved;
    return false;
  }
  // The rename is durable once the directory is; a failure here leaves the
  // new file in place, so it is reported but the content is there.
  std::string dir = DirectoryOf(path);
  int dirfd = internal::SysOpen(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd < 0 || internal::SysFsync(dirfd) != 0) {
    *err = Reason("cannot sync directory", dir);
    if (dirfd >= 0) ::close(dirfd);
    return false;
  }
  ::close(dirfd);
  return true;
}

}  // namespace

bool ReplaceFile(const std::string& path, std::string_view content, std::string* err) {
  return ReplaceWith(
      path,
      [&](int fd, const std::string& temp, std::string* why) {
        if (internal::WriteAll(fd, content.data(), content.size())) return true;
        *why = Reason("cannot write", temp);
        return false;
      },
      err);
}

bool ReplaceFileFrom(const std::string& path, const std::function<bool(std::string*)>& next,
                     std::string* err) {
  return ReplaceWith(
      path,
      [&](int fd, const std::string& temp, std::string* why) {
        for (std::string piece;;) {
          piece.clear();
          if (!next(&piece)) {
            *why = "the content of " + path + " could not be made; left as it was";
            return false;
          }
          if (piece.empty()) return true;
          if (!internal::WriteAll(fd, piece.data(), piece.size())) {
            *why = Reason("cannot write", temp);
            return false;
          }
        }
      },
      err);
}

}  // namespace olbek::platform
