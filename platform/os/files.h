// Reading a descriptor and checking a file before it is started.
#pragma once

#include <cstddef>
#include <filesystem>

#include "platform/base/result.h"

namespace platform {

// Reads up to `size` bytes from `fd`, repeating interrupted reads. The count read, 0 at the end
// of the input, -1 on error with errno set.
long read_some(int fd, char* buffer, std::size_t size);

// Success when `path` names a regular file that we may execute. The errors: "not found: " and the
// system's reason, "is not a file", "is not executable".
Status check_executable_file(const std::filesystem::path& path);

}  // namespace platform
