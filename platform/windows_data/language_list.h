// The Windows list of preferred user-interface languages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// A Windows language list (UTF-16 units, each name NUL-terminated, one more NUL at the end):
// split at NUL units, empty pieces dropped, pieces with an unpaired surrogate dropped.
std::vector<std::string> split_utf16_language_list(const std::vector<std::uint16_t>& units);

}  // namespace platform
