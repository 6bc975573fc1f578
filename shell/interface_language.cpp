// The interface language named in the machine-wide language file.
#include <unicode/utf8.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "platform/text/utf8.h"
#include "shell/shell.h"

namespace shell {

namespace {

// The machine-wide program-data folder when PROGRAMDATA does not name one, as on every Linux
// machine: absolute, so that the language never depends on the folder the program started from.
constexpr const char* kDefaultProgramData = "/var/lib";
// The file holds one short word and some white space; anything longer names no language.
constexpr std::size_t kMaxLanguageFileBytes = 64;

// Unicode White_Space; U+FEFF (byte-order mark) deliberately not among them.
bool is_white_space(UChar32 c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// `text` must be valid UTF-8.
std::string_view trim_white_space(std::string_view text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  std::int32_t start = 0;
  std::int32_t end = static_cast<std::int32_t>(text.size());
  while (start < end) {
    std::int32_t next = start;
    UChar32 c;
    U8_NEXT(s, next, end, c);
    if (!is_white_space(c)) break;
    start = next;
  }
  while (end > start) {
    std::int32_t prev = end;
    UChar32 c;
    U8_PREV(s, start, prev, c);
    if (!is_white_space(c)) break;
    end = prev;
  }
  return text.substr(start, end - start);
}

std::filesystem::path program_data_folder() {
  const char* value = std::getenv("PROGRAMDATA");
  if (value == nullptr || !platform::is_valid_utf8(value)) return kDefaultProgramData;
  return value;
}

// The file when it is no longer than `kMaxLanguageFileBytes`; nothing when it is longer or on any
// failure (missing, unreadable, a folder). Reads at most one byte past the bound.
std::string read_small_file(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return {};
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string content(kMaxLanguageFileBytes + 1, '\0');
  in.read(content.data(), static_cast<std::streamsize>(content.size()));
  if (in.bad()) return {};
  const auto length = static_cast<std::size_t>(in.gcount());
  if (length > kMaxLanguageFileBytes) return {};
  content.resize(length);
  return content;
}

}  // namespace

std::filesystem::path language_file() { return program_data_folder() / "Ombelune" / "langue.txt"; }

std::string interface_language() {
  // Read afresh every time: a change of the file reaches the next window and close request.
  const std::string content = read_small_file(language_file());
  if (!platform::is_valid_utf8(content)) return {};
  const std::string_view word = trim_white_space(content);
  for (std::string_view language : {"fr", "en", "ar"})
    if (word == language) return std::string(language);
  return {};
}

}  // namespace shell
