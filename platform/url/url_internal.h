// Pieces shared by the URL parser's files; not for use outside platform/url*.cpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::url_detail {

inline constexpr char32_t kEof = 0xFFFFFFFF;

// The percent-encode sets, each a superset of the one before it.
enum class EncodeSet { kC0Control, kFragment, kQuery, kSpecialQuery, kPath, kUserinfo };

bool in_encode_set(char32_t c, EncodeSet set);
void append_utf8(std::string& out, char32_t c);
// Appends `c` as UTF-8, each byte percent-encoded when `c` is in `set`.
void percent_encode(std::string& out, char32_t c, EncodeSet set);
// Bytes of `in` with every valid "%XX" replaced by its byte.
std::string percent_decode(std::string_view in);
// Strict UTF-8 to code points: false on any ill-formed sequence (overlong, surrogate, > U+10FFFF).
bool decode_utf8(std::string_view in, std::u32string& out);
// UTF-8 to code points, each ill-formed sequence becoming U+FFFD.
std::u32string decode_utf8_lossy(std::string_view in);
std::string encode_utf8(std::u32string_view in);

inline bool is_ascii_alpha(char32_t c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
inline bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_hex_digit(char32_t c) {
  return is_ascii_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}
inline char32_t ascii_lower(char32_t c) { return c >= 'A' && c <= 'Z' ? c + 0x20 : c; }

// The host parser: the serialized host (domain in ASCII, IPv4 dotted decimal, IPv6 in
// brackets, or an opaque host), or nothing on failure.
std::optional<std::string> parse_host(std::u32string_view input, bool is_opaque);

}  // namespace platform::url_detail
