#include "platform/gtk/portable/download_name.h"

#include <algorithm>
#include <string_view>

namespace platform {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFallbackName = "download";
// A longer "extension" is rather part of the name ("Rapport v2.suite du texte…"): it is cut like
// the rest instead of being kept whole.
constexpr std::size_t kMaxExtensionBytes = 32;

// The longest start of `text` of at most `max` bytes that does not split a UTF-8 character.
std::string_view utf8_prefix(std::string_view text, std::size_t max) {
  if (text.size() <= max) return text;
  std::size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// stem + suffix + extension in at most `max` bytes, the stem giving way first.
std::string fit(std::string_view stem, std::string_view suffix, std::string_view extension,
                std::size_t max) {
  if (stem.size() + suffix.size() + extension.size() <= max)
    return std::string(stem).append(suffix).append(extension);
  if (suffix.size() + extension.size() < max) {
    std::string_view cut = utf8_prefix(stem, max - suffix.size() - extension.size());
    if (!cut.empty()) return std::string(cut).append(suffix).append(extension);
  }
  // No room for the stem beside the extension: the two are cut as one.
  std::string whole = std::string(stem).append(extension);
  return std::string(utf8_prefix(whole, max - suffix.size())).append(suffix);
}

}  // namespace

fs::path free_download_path(const fs::path& folder, const std::string& suggested,
                            const std::function<bool(const fs::path&)>& taken,
                            std::size_t max_name_bytes) {
  const std::size_t max = std::max(max_name_bytes, kMinFileNameBytes);
  std::string name = fs::path(suggested).filename().string();
  if (name.empty() || name == "." || name == "..") name = kFallbackName;
  // "facture.pdf" -> "facture" + ".pdf"; a leading dot is part of the name, not an extension.
  std::string_view stem = name, extension;
  if (auto dot = name.rfind('.');
      dot != std::string::npos && dot > 0 && name.size() - dot <= kMaxExtensionBytes) {
    stem = std::string_view(name).substr(0, dot);
    extension = std::string_view(name).substr(dot);
  }
  fs::path candidate = folder / fit(stem, "", extension, max);
  if (!taken(candidate)) return candidate;
  for (unsigned n = 1;; ++n) {
    candidate = folder / fit(stem, " (" + std::to_string(n) + ")", extension, max);
    if (!taken(candidate)) return candidate;
  }
}

}  // namespace platform
