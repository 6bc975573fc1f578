/*
 * Splits a zero-separated list of UTF-16 names into UTF-8 strings. split_utf16_language_list finds
 * each run between zero units and hands it to utf16_to_utf8, which pairs surrogates and writes
 * bytes through append_utf8. Only runs that convert are kept.
 */
#include "platform/windows_data/language_list.h"

#include <cstddef>

namespace platform {
namespace {

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool is_high_surrogate(std::uint16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(std::uint16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// False when the piece holds an unpaired surrogate.
bool utf16_to_utf8(const std::uint16_t* units, std::size_t count, std::string& out) {
  for (std::size_t i = 0; i < count; ++i) {
    std::uint16_t u = units[i];
    if (is_high_surrogate(u)) {
      if (i + 1 >= count || !is_low_surrogate(units[i + 1])) return false;
      // For example, D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      char32_t c = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      append_utf8(out, c);
      ++i;
    } else if (is_low_surrogate(u)) {
      return false;
    } else {
      append_utf8(out, u);
    }
  }
  return true;
}

}  // namespace

std::vector<std::string> split_utf16_language_list(const std::vector<std::uint16_t>& units) {
  std::vector<std::string> names;
  std::size_t start = 0;
  // i runs one past the end, so a last name without a terminating zero is still emitted. Empty
  // runs, such as a double zero, are skipped.
  for (std::size_t i = 0; i <= units.size(); ++i) {
    if (i < units.size() && units[i] != 0) continue;
    if (i > start) {
      std::string name;
      // A name with an unpaired surrogate is dropped along with its partial bytes, and the rest of
      // the list is kept.
      if (utf16_to_utf8(units.data() + start, i - start, name)) names.push_back(std::move(name));
    }
    start = i + 1;
  }
  return names;
}

}  // namespace platform
