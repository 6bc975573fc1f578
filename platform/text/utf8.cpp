#include "platform/text/utf8.h"

#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>

namespace platform {

namespace {

// Calls `on_piece(start, end, ok)` for each code point or ill-formed subpart of `bytes`.
// Offsets stay std::size_t: a 32-bit length would wrap on inputs of 2 GiB and more.
template <class F>
void for_each_piece(std::string_view bytes, F&& on_piece) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::size_t length = bytes.size();
  std::size_t i = 0;
  while (i < length) {
    const std::size_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (!on_piece(start, i, c >= 0)) return;
  }
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  bool valid = true;
  for_each_piece(bytes, [&](std::size_t, std::size_t, bool ok) { return valid = ok; });
  return valid;
}

std::string valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for_each_piece(bytes, [&](std::size_t start, std::size_t end, bool ok) {
    if (ok)
      out.append(bytes.substr(start, end - start));
    else
      out += "\xEF\xBF\xBD";
    return true;
  });
  return out;
}

}  // namespace platform
