// The user's preferred user-interface languages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Names such as "fr_FR.UTF-8" or "fr-FR", most preferred first, read the way GLib reads them
// (LANGUAGE, LC_ALL, LC_MESSAGES, LANG). Empty when none is set.
std::vector<std::string> preferred_ui_languages();

// A Windows language list (UTF-16 units, each name NUL-terminated, one more NUL at the end):
// split at NUL units, empty pieces dropped, pieces with an unpaired surrogate dropped.
std::vector<std::string> split_utf16_language_list(const std::vector<std::uint16_t>& units);

}  // namespace platform
