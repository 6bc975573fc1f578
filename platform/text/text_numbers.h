// Numbers written in text: unsigned decimals, and the three numbers of a version.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

// One or more ASCII digits and nothing else, fitting in 64 bits; leading zeros allowed.
std::optional<std::uint64_t> parse_decimal(std::string_view digits);
// The same without a leading zero ("0" itself aside), as the numbers of a version are written.
std::optional<std::uint64_t> parse_version_number(std::string_view digits);

struct VersionNumbers {
  std::uint64_t major = 0, minor = 0, patch = 0;
  friend auto operator<=>(const VersionNumbers&, const VersionNumbers&) = default;
};
// Three version numbers separated by dots ("1.4.16"), nothing else: no sign, blank, prefix,
// pre-release or build metadata.
std::optional<VersionNumbers> parse_version_numbers(std::string_view text);

}  // namespace platform
