#include "platform/text/locale.h"

#include <cstdlib>
#include <string_view>

namespace platform {
namespace {

// "C" and "POSIX" (with or without a codeset or modifier, as in "C.UTF-8") name no language.
bool names_no_language(std::string_view name) {
  std::string_view base = name.substr(0, name.find_first_of(".@"));
  return base == "C" || base == "POSIX";
}

}  // namespace

std::vector<std::string> preferred_ui_languages() {
  // The first variable that is set and not empty decides, as in GLib; LANGUAGE is a
  // colon-separated list and is honoured even when the locale is C (unlike gettext).
  const char* value = nullptr;
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && v[0] != '\0') {
      value = v;
      break;
    }
  }
  std::vector<std::string> names;
  if (value == nullptr) return names;
  std::string_view rest(value);
  while (true) {
    auto colon = rest.find(':');
    std::string_view piece = rest.substr(0, colon);
    if (!piece.empty() && !names_no_language(piece)) names.emplace_back(piece);
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return names;
}

UiLanguage ui_language_of(const std::vector<std::string>& languages) {
  if (languages.empty() || languages.front().size() < 2) return UiLanguage::english;
  std::string prefix = languages.front().substr(0, 2);
  for (char& c : prefix)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (prefix == "ar") return UiLanguage::arabic;
  if (prefix == "fr") return UiLanguage::french;
  return UiLanguage::english;
}

}  // namespace platform
