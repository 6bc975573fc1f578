// The user's preferred user-interface languages.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Names such as "fr_FR.UTF-8" or "fr-FR", most preferred first, read the way GLib reads them
// (LANGUAGE, LC_ALL, LC_MESSAGES, LANG). Empty when none is set.
std::vector<std::string> preferred_ui_languages();

enum class UiLanguage { french, english, arabic };

// The language of the program's own native texts: the first name's first two letters, in any
// case, decide ("fr", "ar"); anything else, or no name at all, is English.
UiLanguage ui_language_of(const std::vector<std::string>& languages);

}  // namespace platform
