/*
 * Thin POSIX helpers for reading a descriptor and checking that a path is an executable regular
 * file.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/os/files.h"

namespace platform {

long read_some(int fd, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    // A count, end of input or any error other than EINTR is returned at once, with errno left as
    // read set it.
    if (n >= 0 || errno != EINTR) return static_cast<long>(n);
  }
}

Status check_executable_file(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0)
    return Error{"not found: " + std::string(std::strerror(errno))};
  if (!S_ISREG(info.st_mode)) return Error{"is not a file"};
  // access checks against the real user and group ids.
  if (::access(path.c_str(), X_OK) != 0) return Error{"is not executable"};
  return Status::success();
}

}  // namespace platform
