// Descriptor-level helpers shared by the platform's file and commit code; not
// part of the platform's interface.
#pragma once

#include <cstddef>
#include <string>

namespace olbek::platform::internal {

/// open(2) retried on EINTR, refusing directories; -1 on failure.
int OpenFile(const std::string& path, int flags);
/// Writes all `len` bytes, retrying on EINTR; false on a write error.
bool WriteAll(int fd, const char* data, size_t len);

}  // namespace olbek::platform::internal
