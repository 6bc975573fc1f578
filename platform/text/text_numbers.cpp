/*
 * Parses unsigned decimal text with overflow checks and builds the version parsers on it. A
 * version number may not have a leading zero, and a version is exactly three such numbers split at
 * the first two dots.
 */
#include "platform/text/text_numbers.h"

namespace platform {

std::optional<std::uint64_t> parse_decimal(std::string_view digits) {
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // The value is checked before multiplying: "18446744073709551615" fits, but
    // "18446744073709551616" fails at its last digit.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<std::uint64_t> parse_version_number(std::string_view digits) {
  // "0" passes, while "01" is rejected.
  if (digits.size() > 1 && digits[0] == '0') return std::nullopt;
  return parse_decimal(digits);
}

std::optional<VersionNumbers> parse_version_numbers(std::string_view text) {
  std::uint64_t parts[3];
  for (int i = 0; i < 3; ++i) {
    const std::size_t dot = i < 2 ? text.find('.') : text.size();
    if (dot == std::string_view::npos) return std::nullopt;
    const auto number = parse_version_number(text.substr(0, dot));
    if (!number) return std::nullopt;
    parts[i] = *number;
    text.remove_prefix(i < 2 ? dot + 1 : dot);
  }
  return VersionNumbers{parts[0], parts[1], parts[2]};
}

}  // namespace platform
