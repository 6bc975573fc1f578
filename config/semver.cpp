/*
 * Reads a strict three-part version: three unsigned decimal numbers joined by dots, with no sign,
 * no leading zero and nothing before or after; any other text gives nothing.
 */
#include <charconv>

#include "config/app_context.h"

namespace config {

std::optional<SemVer> parse_semver(std::string_view text) {
  std::uint64_t parts[3];
  const char* at = text.data();
  const char* const end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (at == end || *at != '.') return std::nullopt;
      ++at;
    }
    if (at == end || *at < '0' || *at > '9') return std::nullopt;  // no sign, no blank
    // A zero must stand alone: "0.10.2" passes, but "01.2.3" and "1.02.3" do not.
    if (*at == '0' && at + 1 != end && at[1] >= '0' && at[1] <= '9') return std::nullopt;
    const auto [next, ec] = std::from_chars(at, end, parts[i]);
    if (ec != std::errc()) return std::nullopt;  // overflow
    at = next;
  }
  if (at != end) return std::nullopt;  // pre-release, build metadata or anything else
  return SemVer{parts[0], parts[1], parts[2]};
}

}  // namespace config
