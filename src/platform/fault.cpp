// The fault seam of the file layer: which call of which kind a test made
// fail, counted under a mutex since the loop's lanes write on several threads.
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/platform.h"

namespace olbek::platform {

namespace {

struct SeamState {
  std::mutex mutex;
  FaultSeam::Fault fault;
  int seen = 0;    // calls of the fault's kind counted since Arm
  int failed = 0;  // calls made to fail
};

SeamState& State() {
  static SeamState state;
  return state;
}

// Whether the file `path`, or the one open as `fd`, is one the fault is
// limited to.
bool OnPath(const std::string& part, const char* path, int fd) {
  if (part.empty()) return true;
  char buf[PATH_MAX];
  if (path == nullptr) {
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
    if (n < 0) return false;
    buf[n] = '\0';
    path = buf;
  }
  return std::strstr(path, part.c_str()) != nullptr;
}

}  // namespace

void FaultSeam::Arm(const Fault& fault) {
  SeamState& s = State();
  std::lock_guard<std::mutex> hold(s.mutex);
  s.fault = fault;
  s.seen = 0;
  s.failed = 0;
  armed_.store(true, std::memory_order_relaxed);
}

int FaultSeam::Disarm() {
  SeamState& s = State();
  std::lock_guard<std::mutex> hold(s.mutex);
  armed_.store(false, std::memory_order_relaxed);
  return s.failed;
}

bool FaultSeam::Counts(Call call, const char* path, int fd) {
  SeamState& s = State();
  std::lock_guard<std::mutex> hold(s.mutex);
  const Fault& f = s.fault;
  if (!armed_.load(std::memory_order_relaxed) || call != f.call) return false;
  if (!OnPath(f.path_part, path, fd)) return false;
  ++s.seen;
  if (s.seen < f.nth || s.seen - f.nth >= f.times) return false;
  ++s.failed;
  errno = f.error;
  return true;
}

}  // namespace olbek::platform
