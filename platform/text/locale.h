// The user's preferred user-interface languages.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Names such as "fr_FR.UTF-8" or "fr-FR", most preferred first, read the way GLib reads them
// (LANGUAGE, LC_ALL, LC_MESSAGES, LANG). Empty when none is set.
std::vector<std::string> preferred_ui_languages();

}  // namespace platform
