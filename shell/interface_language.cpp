// The interface language named in the machine-wide language file.
#include <unicode/utf8.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "platform/utf8.h"
#include "shell/shell.h"

namespace shell {

namespace {

constexpr const char* kDefaultProgramData = "C:\\ProgramData";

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

// The whole file, or nothing on any failure (missing, unreadable, a folder).
std::string read_whole_file(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return {};
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return {};
  return content;
}

}  // namespace

std::string interface_language() {
  // Read afresh every time: a change of the file reaches the next window and close request.
  const std::string content = read_whole_file(program_data_folder() / "Ombelune" / "langue.txt");
  if (!platform::is_valid_utf8(content)) return {};
  const std::string_view word = trim_white_space(content);
  for (std::string_view language : {"fr", "en", "ar"})
    if (word == language) return std::string(language);
  return {};
}

}  // namespace shell
