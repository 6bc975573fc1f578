// Host parsing of the URL parser: domains through IDNA, IPv4, IPv6 and opaque hosts.
#include <unicode/uidna.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/fatal.h"
#include "platform/url/url_internal.h"

namespace platform::url_detail {
namespace {

// Code points that no host may contain; opaque hosts are checked against this set alone, while
// domains use the wider set below.
bool is_forbidden_host_code_point(char32_t c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// Domains also reject C0 controls, '%' and DEL. It is applied after IDNA, so a percent-decoded
// '%2F' that became '/' is still refused.
bool is_forbidden_domain_code_point(char32_t c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// ---- IPv6 ----

using Ipv6 = std::array<std::uint16_t, 8>;

// Parses the text between the brackets into eight 16-bit pieces. compress is the piece index where
// '::' stood, or -1. at() yields kEof past the end, so lookahead never reads out of bounds.
std::optional<Ipv6> parse_ipv6(std::u32string_view input) {
  Ipv6 address{};
  int piece_index = 0;
  int compress = -1;
  std::size_t pointer = 0;
  auto at = [&](std::size_t i) { return i < input.size() ? input[i] : kEof; };

  // A leading ':' must begin '::'; piece 0 stays zero and compress marks index 1.
  if (at(pointer) == ':') {
    if (at(pointer + 1) != ':') return std::nullopt;
    pointer += 2;
    compress = ++piece_index;
  }
  while (at(pointer) != kEof) {
    // Input left over after eight pieces fails, e.g. nine groups.
    if (piece_index == 8) return std::nullopt;
    if (at(pointer) == ':') {
      // A second '::' would be ambiguous and fails.
      if (compress != -1) return std::nullopt;
      ++pointer;
      compress = ++piece_index;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    // A piece takes at most four hex digits; a fifth digit is then neither ':' nor '.' and fails
    // below.
    while (length < 4 && is_ascii_hex_digit(at(pointer))) {
      const char32_t c = ascii_lower(at(pointer));
      value = value * 16 + (c <= '9' ? c - '0' : c - 'a' + 10);
      ++pointer;
      ++length;
    }
    // A '.' starts an embedded IPv4 tail: rewind over the digits just read and reparse them as
    // decimal. The tail needs two free pieces, so piece_index may be at most 6.
    if (at(pointer) == '.') {
      if (length == 0) return std::nullopt;
      pointer -= length;
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(pointer) != kEof) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(pointer) == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return std::nullopt;
          }
        }
        if (!is_ascii_digit(at(pointer))) return std::nullopt;
        while (is_ascii_digit(at(pointer))) {
          const int number = static_cast<int>(at(pointer) - '0');
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++pointer;
        }
        address[piece_index] =
            static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      // The IPv4 tail ends the address; its pieces are already stored, so the store below is
      // skipped.
      break;
    } else if (at(pointer) == ':') {
      ++pointer;
      // A single trailing ':' fails.
      if (at(pointer) == kEof) return std::nullopt;
    } else if (at(pointer) != kEof) {
      return std::nullopt;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  // Moves the pieces after '::' to the end, leaving zeros in the gap: for '1::2', compress 1 and
  // piece_index 2 give one swap, address[7] with address[1], yielding 1,0,0,0,0,0,0,2.
  if (compress != -1) {
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const Ipv6& address) {
  // The first longest run of two or more zero pieces is compressed.
  int compress = -1;
  // best starts at 1, so only runs of two or more zeros qualify, and the strict '>' keeps the
  // first of equal runs: 1:0:0:2:0:0:3:4 serializes as [1::2:0:0:3:4].
  int best = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  static constexpr char kHexLower[] = "0123456789abcdef";
  std::string out = "[";
  for (int i = 0; i < 8; ++i) {
    if (i == compress) {
      // The preceding piece already wrote its ':', so one more makes '::'; at index 0 both colons
      // are needed.
      out += i == 0 ? "::" : ":";
      i += best - 1;
      continue;
    }
    const unsigned piece = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (piece >> shift) & 0xF;
      // Leading zero digits are skipped but the last digit is always written, so a zero piece
      // prints '0'.
      if (digit != 0 || started || shift == 0) {
        out += kHexLower[digit];
        started = true;
      }
    }
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// ---- IPv4 ----

// The IPv4 number parser: the value (saturated above 2^32) or nothing on failure.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  // '0x' or '0X' selects hex and any other leading '0' selects octal: '0x7f' gives 127 and '010'
  // gives 8. '08' fails because 8 is not an octal digit, and '0x' alone yields 0.
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] | 0x20) == 'x') {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : input) {
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
      digit = (c | 0x20) - 'a' + 10;
    } else {
      return std::nullopt;
    }
    if (digit >= radix) return std::nullopt;
    value = value * radix + digit;
    if (value > (std::uint64_t{1} << 32)) value = std::uint64_t{1} << 32;  // already too large
  }
  return value;
}

// Splits on every dot and keeps empty parts: 'a..b.' gives 'a', '', 'b', ''.
std::vector<std::string_view> split_on_dots(std::string_view input) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = input.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(input.substr(start));
      return parts;
    }
    parts.push_back(input.substr(start, dot - start));
    start = dot + 1;
  }
}

bool ends_in_a_number(std::string_view input) {
  auto parts = split_on_dots(input);
  // One trailing dot is ignored, so '1.2.3.4.' still ends in a number; a lone empty part does not.
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  // Otherwise the label counts only if it parses as an IPv4 number, e.g. 'example.0x10'. 'com'
  // fails because 'c' is no decimal digit.
  return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view input) {
  auto parts = split_on_dots(input);
  // Empty parts that are not last, as in '1..2', fail in parse_ipv4_number.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    const auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  // Every part but the last must fit in one byte.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  const std::size_t count = numbers.size();
  // The last number fills the remaining 5 - count bytes. For '127.1', count is 2, so 1 must be
  // below 2^24; 127 << 24 plus 1 serializes as 127.0.0.1. A saturated 2^32 fails even with count
  // 1.
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
  std::uint64_t ipv4 = numbers.back();
  for (std::size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((ipv4 >> shift) & 0xFF);
    if (shift != 0) out += '.';
  }
  return out;
}

// ---- Domains ----

const UIDNA* uts46() {
  // Built once on first use, since function-local static initialization is thread-safe. Without a
  // UTS #46 instance the process ends through fatal, so callers never get null.
  static const UIDNA* const idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    const UIDNA* made = uidna_openUTS46(
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
    if (U_FAILURE(status) || made == nullptr)
      platform::fatal(std::string("ICU UTS #46 is not available: ") + u_errorName(status));
    return made;
  }();
  return idna;
}

// Errors UTS #46 reports that the URL parser ignores: it asks for neither hyphen checks
// nor DNS length checks.
constexpr std::uint32_t kIgnoredIdnaErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// Pure-ASCII domains without an 'xn--' label skip ICU; 'Example.COM' is only lowercased.
bool needs_idna(std::string_view domain) {
  for (char c : domain) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  // Punycode labels must be checked even in an ASCII domain.
  for (std::string_view label : split_on_dots(domain)) {
    if (label.size() >= 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' &&
        label[2] == '-' && label[3] == '-') {
      return true;
    }
  }
  return false;
}

std::optional<std::string> domain_to_ascii(const std::string& domain) {
  std::string result;
  if (!needs_idna(domain)) {
    result = domain;
    for (char& c : result) c = static_cast<char>(ascii_lower(static_cast<unsigned char>(c)));
  } else {
    // Longer input is refused rather than passed to ICU, whose lengths are int32_t.
    if (domain.size() > static_cast<std::size_t>(INT32_MAX / 4)) return std::nullopt;
    // Starts with room for four output bytes per input byte plus slack. On
    // U_BUFFER_OVERFLOW_ERROR, ICU reports the needed length and the call is retried with exactly
    // that size.
    result.resize(domain.size() * 4 + 64);
    for (;;) {
      UErrorCode status = U_ZERO_ERROR;
      UIDNAInfo info = UIDNA_INFO_INITIALIZER;
      const int32_t length = uidna_nameToASCII_UTF8(
          uts46(), domain.data(), static_cast<int32_t>(domain.size()), result.data(),
          static_cast<int32_t>(result.size()), &info, &status);
      if (status == U_BUFFER_OVERFLOW_ERROR) {
        result.resize(static_cast<std::size_t>(length));
        continue;
      }
      // Any ICU failure fails the host, as does any reported error outside kIgnoredIdnaErrors,
      // such as a bidi or CONTEXTJ violation.
      if (U_FAILURE(status) || (info.errors & ~kIgnoredIdnaErrors) != 0) return std::nullopt;
      result.resize(static_cast<std::size_t>(length));
      break;
    }
  }
  // An empty ASCII domain fails, so an empty non-opaque host is rejected.
  if (result.empty()) return std::nullopt;
  return result;
}

}  // namespace

std::optional<std::string> parse_host(std::u32string_view input, bool is_opaque) {
  // A '[' prefix means an IPv6 literal, and the closing ']' must be the last code point.
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return std::nullopt;
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return serialize_ipv6(*address);
  }
  // Opaque hosts keep their case. After forbidden code points are rejected, they percent-encode
  // only controls and non-ASCII.
  if (is_opaque) {
    std::string out;
    for (char32_t c : input) {
      if (is_forbidden_host_code_point(c)) return std::nullopt;
      percent_encode(out, c, EncodeSet::kC0Control);
    }
    return out;
  }
  // Percent-decodes the input's UTF-8, turns ill-formed bytes into U+FFFD and re-encodes.
  // 'ex%41mple' becomes 'exAmple', which domain_to_ascii lowercases to 'example'.
  const std::string domain = encode_utf8(decode_utf8_lossy(percent_decode(encode_utf8(input))));
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return std::nullopt;
  for (char c : *ascii) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return std::nullopt;
  }
  // A domain whose last label is numeric must parse as IPv4 or the host fails; it never falls back
  // to a domain.
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

}  // namespace platform::url_detail
