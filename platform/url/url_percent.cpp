// Percent-encoding and UTF-8 helpers of the URL parser.
#include <array>
#include <cstdint>

#include "platform/url/url_internal.h"

namespace platform::url_detail {
namespace {

using Table = std::array<bool, 128>;

// Each set adds to the one before it, so EncodeSet's order must match this growth. Every set holds
// C0 controls and DEL, and code points from 0x80 up are handled by in_encode_set, not the table.
constexpr Table make_table(EncodeSet set) {
  Table t{};
  for (int c = 0; c < 0x20; ++c) t[c] = true;
  t[0x7F] = true;
  auto add = [&t](std::string_view chars) {
    for (char c : chars) t[static_cast<unsigned char>(c)] = true;
  };
  if (set >= EncodeSet::kFragment) add(" \"<>`");
  if (set >= EncodeSet::kQuery) {
    // The query set differs from the fragment set: '#' in, '`' out.
    t['`'] = false;
    add("#");
  }
  if (set >= EncodeSet::kSpecialQuery) add("'");
  if (set >= EncodeSet::kPath) {
    // The path set drops the special-query apostrophe, so path is the query set plus '?', '^',
    // '`', '{' and '}'.
    t['\''] = false;
    add("?^`{}");
  }
  if (set >= EncodeSet::kUserinfo) add("/:;=@[\\]^|");
  return t;
}

// Indexed by EncodeSet's underlying value, so the entries must stay in enum order.
constexpr std::array<Table, 6> kTables = {
    make_table(EncodeSet::kC0Control), make_table(EncodeSet::kFragment),
    make_table(EncodeSet::kQuery),     make_table(EncodeSet::kSpecialQuery),
    make_table(EncodeSet::kPath),      make_table(EncodeSet::kUserinfo)};

constexpr char kHex[] = "0123456789ABCDEF";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c |= 0x20;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Length of the well-formed sequence at in[i], and its code point; 0 when ill-formed.
std::size_t utf8_sequence(std::string_view in, std::size_t i, char32_t& cp) {
  // Lead bytes C0, C1 and F5 upward are refused outright. min rejects the remaining overlong
  // forms; E0 80 80, for example, decodes to 0, which is below 0x800. Surrogates and values past
  // U+10FFFF also fail.
  const auto b0 = static_cast<unsigned char>(in[i]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t len;
  char32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of input is ill-formed.
  if (in.size() - i < len) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(in[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// Length of the maximal ill-formed prefix at in[i], replaced by one U+FFFD (as the
// WHATWG decoder does).
std::size_t utf8_bad_prefix(std::string_view in, std::size_t i) {
  // Narrowed second-byte ranges for E0, ED, F0 and F4 stop the prefix at the first byte that
  // cannot continue a valid sequence. E0 80 gives 1, so 80 later becomes its own U+FFFD.
  const auto b0 = static_cast<unsigned char>(in[i]);
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  std::size_t k = 1;
  for (; k <= need && i + k < in.size(); ++k) {
    const auto b = static_cast<unsigned char>(in[i + k]);
    if (b < lo || b > hi) break;
    lo = 0x80, hi = 0xBF;
  }
  return k;
}

}  // namespace

bool in_encode_set(char32_t c, EncodeSet set) {
  // Non-ASCII is in every set, so percent_encode always escapes it.
  return c >= 0x80 || kTables[static_cast<int>(set)][c];
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Each UTF-8 byte is escaped with uppercase hex: U+00E9 becomes '%C3%A9'.
void percent_encode(std::string& out, char32_t c, EncodeSet set) {
  if (!in_encode_set(c, set)) {
    out += static_cast<char>(c);
    return;
  }
  std::string bytes;
  append_utf8(bytes, c);
  for (unsigned char b : bytes) {
    out += '%';
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
}

std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    // A '%' not followed by two hex digits is kept as it is, so '%zz' and a trailing '%4' pass
    // through.
    if (in[i] == '%' && i + 2 < in.size() && hex_value(in[i + 1]) >= 0 &&
        hex_value(in[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2]));
      i += 2;
    } else {
      out += in[i];
    }
  }
  return out;
}

bool decode_utf8(std::string_view in, std::u32string& out) {
  out.clear();
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size();) {
    char32_t cp;
    const std::size_t len = utf8_sequence(in, i, cp);
    // Decoding stops at the first ill-formed sequence, and out keeps only the code points before
    // it.
    if (len == 0) return false;
    out += cp;
    i += len;
  }
  return true;
}

std::u32string decode_utf8_lossy(std::string_view in) {
  std::u32string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size();) {
    char32_t cp;
    std::size_t len = utf8_sequence(in, i, cp);
    // Each maximal ill-formed prefix becomes one U+FFFD, and decoding resumes right after it.
    if (len == 0) {
      cp = 0xFFFD;
      len = utf8_bad_prefix(in, i);
    }
    out += cp;
    i += len;
  }
  return out;
}

std::string encode_utf8(std::u32string_view in) {
  std::string out;
  out.reserve(in.size());
  for (char32_t c : in) append_utf8(out, c);
  return out;
}

}  // namespace platform::url_detail
