// The feed's release manifest and semantic-version precedence.
#include <nlohmann/json.hpp>

#include "platform/text/text_numbers.h"
#include "platform/updater.h"

namespace platform {

namespace {

// Far above any real version; a longer text is malformed, so that no part of the program (the
// confirmation dialog first) ever lays out a huge one.
constexpr std::size_t kMaxVersionLength = 256;

// The pre_release views point into the text given to parse_version, so a SemanticVersion is valid
// only while that text lives.
struct SemanticVersion {
  VersionNumbers numbers;
  std::vector<std::string_view> pre_release;  // empty for a release
};

bool is_digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// Empty identifiers are refused, so "1.0.0-" and "1.0.0-a..b" are both malformed.
bool is_identifier(std::string_view s) {
  return !s.empty() &&
         s.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-") ==
             std::string_view::npos;
}

// Always returns at least one part: "" gives one empty part, and "a..b" gives "a", "" and "b".
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto dot = s.find('.');
    parts.push_back(s.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    s.remove_prefix(dot + 1);
  }
}

std::optional<SemanticVersion> parse_version(std::string_view text) {
  if (text.size() > kMaxVersionLength) return std::nullopt;
  if (!text.empty() && text[0] == 'v') text.remove_prefix(1);
  // Build metadata is validated and then dropped, so it never affects the order.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    for (auto part : split_dots(text.substr(plus + 1)))
      if (!is_identifier(part)) return std::nullopt;
    text = text.substr(0, plus);
  }
  SemanticVersion version;
  // Only the first dash splits the text; later dashes stay inside identifiers, so "1.0.0-rc-1" has
  // the single identifier "rc-1".
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    version.pre_release = split_dots(text.substr(dash + 1));
    for (auto part : version.pre_release) {
      if (!is_identifier(part)) return std::nullopt;
      // A numeric identifier must also be accepted by parse_version_number, or the whole version
      // is malformed.
      if (is_digits(part) && !parse_version_number(part)) return std::nullopt;
    }
    text = text.substr(0, dash);
  }
  const auto numbers = parse_version_numbers(text);
  if (!numbers) return std::nullopt;
  version.numbers = *numbers;
  return version;
}

// Numeric identifiers rank below alphanumeric ones; digit strings of equal length fall through to
// the text comparison, which then matches numeric order. For example, "9" against "10" compares
// lengths 1 and 2 and gives -1.
int compare_identifiers(std::string_view a, std::string_view b) {
  bool a_numeric = is_digits(a), b_numeric = is_digits(b);
  if (a_numeric && b_numeric) {
    // No leading zeros, so the longer number is the greater one.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  } else if (a_numeric != b_numeric) {
    return a_numeric ? -1 : 1;
  }
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int compare(const SemanticVersion& a, const SemanticVersion& b) {
  if (a.numbers != b.numbers) return a.numbers < b.numbers ? -1 : 1;
  // With equal numbers, a release outranks any pre-release, so 1.0.0-rc.1 is below 1.0.0.
  if (a.pre_release.empty() || b.pre_release.empty()) {
    if (a.pre_release.empty() == b.pre_release.empty()) return 0;
    return a.pre_release.empty() ? 1 : -1;
  }
  for (std::size_t i = 0; i < a.pre_release.size() && i < b.pre_release.size(); ++i)
    if (int c = compare_identifiers(a.pre_release[i], b.pre_release[i]); c != 0) return c;
  // When every shared identifier is equal, the longer list wins, so "alpha" is below "alpha.1".
  if (a.pre_release.size() == b.pre_release.size()) return 0;
  return a.pre_release.size() < b.pre_release.size() ? -1 : 1;
}

// True when the key is absent, null or a string; any other type fails.
bool optional_string(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() || it->is_null() || it->is_string();
}

}  // namespace

// The key is chosen at compile time, and an architecture without one stops the build.
std::string_view current_platform_key() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#elif defined(__arm__)
  return "linux-armv7";
#else
#error "unknown architecture: add its manifest key"
#endif
}

std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  auto va = parse_version(a), vb = parse_version(b);
  if (!va || !vb) return std::nullopt;
  return compare(*va, *vb);
}

Result<std::optional<Release>> parse_release_manifest(std::string_view text,
                                                      std::string_view current_version,
                                                      std::string_view platform_key) {
  using nlohmann::json;
  // With exceptions turned off, a parse failure gives a discarded value instead of throwing.
  json manifest = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (manifest.is_discarded()) return Error{"update feed: not JSON"};
  if (!manifest.is_object()) return Error{"update feed: not a JSON object"};

  auto version = manifest.find("version");
  if (version == manifest.end() || !version->is_string()) return Error{"update feed: no version"};
  auto platforms = manifest.find("platforms");
  if (platforms == manifest.end() || !platforms->is_object())
    return Error{"update feed: no platforms"};
  if (!optional_string(manifest, "notes") || !optional_string(manifest, "pub_date"))
    return Error{"update feed: notes and pub_date must be texts"};

  const auto& version_text = version->get_ref<const std::string&>();
  // The version is compared before the platform entry is looked up, so a feed that is not newer
  // returns no release even when it has no entry for this platform.
  auto order = compare_versions(version_text, current_version);
  if (!order) return Error{"update feed: malformed version"};
  // A feed version equal to or older than the current one gives no release and no error.
  if (*order <= 0) return std::optional<Release>();

  auto entry = platforms->find(std::string(platform_key));
  if (entry == platforms->end() || !entry->is_object())
    return Error{"update feed: no entry for " + std::string(platform_key)};
  auto url = entry->find("url");
  auto signature = entry->find("signature");
  // The address must be a non-empty string, while the signature only has to be a string.
  if (url == entry->end() || !url->is_string() || url->get_ref<const std::string&>().empty())
    return Error{"update feed: no installer address"};
  if (signature == entry->end() || !signature->is_string())
    return Error{"update feed: no signature"};

  return std::optional<Release>(
      Release{version_text, url->get<std::string>(), signature->get<std::string>()});
}

}  // namespace platform
