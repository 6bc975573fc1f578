// The basic URL parser: a state machine over the input's code points.
#include "platform/url/url.h"

#include <string>

#include "platform/url/url_internal.h"

namespace platform {

using namespace url_detail;

namespace {

enum class State {
  kSchemeStart,
  kScheme,
  kNoScheme,
  kSpecialRelativeOrAuthority,
  kPathOrAuthority,
  kRelative,
  kRelativeSlash,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kAuthority,
  kHost,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

// Default port of a special scheme; -1 for file; -2 for a scheme that is not special.
int special_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  // Neither -1 nor -2 can equal a parsed port (0 to 65535), so only default ports of the http, ws,
  // https, wss and ftp schemes are dropped.
  if (scheme == "file") return -1;
  return -2;
}

bool is_special(std::string_view scheme) { return special_port(scheme) != -2; }

bool is_c0_control_or_space(char32_t c) { return c <= 0x20; }

// Matches "C:" as well as "C|".
bool is_windows_drive_letter(std::u32string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) &&
         (s[1] == ':' || s[1] == '|');
}

// Only the ':' form counts here; the path state turns "C|" into "C:".
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
}

// A drive letter counts only at the end of the input or before '/', '\\', '?' or '#', so "C:x" is
// not one.
bool starts_with_windows_drive_letter(std::u32string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char32_t c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(static_cast<unsigned char>(a[i])) !=
        ascii_lower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// Segments are compared after percent-encoding, so "%2e" in either case also counts as a dot.
bool is_single_dot_segment(std::string_view s) { return s == "." || iequals(s, "%2e"); }

bool is_double_dot_segment(std::string_view s) {
  return s == ".." || iequals(s, ".%2e") || iequals(s, "%2e.") || iequals(s, "%2e%2e");
}

}  // namespace

class UrlParser {
 public:
  static std::optional<Url> run(std::u32string_view input, const Url* base);

 private:
  static void shorten_path(Url& url) {
    if (url.scheme_ == "file" && url.path_.size() == 1 &&
        is_normalized_windows_drive_letter(url.path_[0])) {
      return;
    }
    if (!url.path_.empty()) url.path_.pop_back();
  }
};

std::optional<Url> UrlParser::run(std::u32string_view raw, const Url* base) {
  // Leading and trailing C0 controls and spaces go, and so do tabs and newlines anywhere.
  while (!raw.empty() && is_c0_control_or_space(raw.front())) raw.remove_prefix(1);
  while (!raw.empty() && is_c0_control_or_space(raw.back())) raw.remove_suffix(1);
  // The cleaned input goes into a new buffer, which the parser indexes by code point.
  std::u32string input;
  input.reserve(raw.size());
  for (char32_t c : raw) {
    if (c != '\t' && c != '\n' && c != '\r') input += c;
  }

  Url url;
  State state = State::kSchemeStart;
  std::u32string buffer;
  std::string segment;  // path state's buffer, already percent-encoded
  bool at_sign_seen = false;
  // True between '[' and ']', so the colons of an IPv6 literal do not end the host.
  bool inside_brackets = false;
  // After the first ':' of the userinfo, every later code point goes to the password.
  bool password_token_seen = false;
  // Updated wherever scheme_ is set; it decides whether '\\' acts as '/' and which query encode
  // set applies.
  bool special = false;
  const std::ptrdiff_t size = static_cast<std::ptrdiff_t>(input.size());

  // Out-of-range positions, -1 included, read as kEof.
  auto at = [&](std::ptrdiff_t i) { return i >= 0 && i < size ? input[i] : kEof; };
  // Checks only the next code point.
  auto remaining_starts_with = [&](std::ptrdiff_t pointer, char32_t c) {
    return at(pointer + 1) == c;
  };

  // A state that steps back with --pointer hands the same code point to the next state after the
  // loop's ++pointer; setting pointer to -1 restarts at the first code point.
  for (std::ptrdiff_t pointer = 0;; ++pointer) {
    const char32_t c = at(pointer);
    switch (state) {
      case State::kSchemeStart:
        if (is_ascii_alpha(c)) {
          buffer += ascii_lower(c);
          state = State::kScheme;
        } else {
          state = State::kNoScheme;
          --pointer;
        }
        break;

      case State::kScheme:
        if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer += ascii_lower(c);
        } else if (c == ':') {
          url.scheme_ = encode_utf8(buffer);
          buffer.clear();
          special = is_special(url.scheme_);
          if (url.scheme_ == "file") {
            state = State::kFile;
          } else if (special && base != nullptr && base->scheme_ == url.scheme_) {
            state = State::kSpecialRelativeOrAuthority;
          } else if (special) {
            state = State::kSpecialAuthoritySlashes;
          } else if (remaining_starts_with(pointer, '/')) {
            state = State::kPathOrAuthority;
            ++pointer;
          } else {
            // Anything else, such as "mailto:a", gets an opaque path kept as a single string.
            url.opaque_path_ = true;
            url.path_.assign(1, std::string());
            state = State::kOpaquePath;
          }
        } else {
          buffer.clear();
          state = State::kNoScheme;
          // This was not a scheme after all: the buffer is dropped and parsing restarts from the
          // first code point with no scheme.
          pointer = -1;
        }
        break;

      case State::kNoScheme:
        // Without a base, or against an opaque-path base unless the input starts with '#',
        // relative input cannot be resolved.
        if (base == nullptr || (base->opaque_path_ && c != '#')) return std::nullopt;
        if (base->opaque_path_ && c == '#') {
          url.scheme_ = base->scheme_;
          special = is_special(url.scheme_);
          url.opaque_path_ = true;
          url.path_ = base->path_;
          url.query_ = base->query_;
          url.fragment_ = "";
          state = State::kFragment;
        } else if (base->scheme_ != "file") {
          state = State::kRelative;
          --pointer;
        } else {
          state = State::kFile;
          --pointer;
        }
        break;

      case State::kSpecialRelativeOrAuthority:
        if (c == '/' && remaining_starts_with(pointer, '/')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
          ++pointer;
        } else {
          state = State::kRelative;
          --pointer;
        }
        break;

      case State::kPathOrAuthority:
        if (c == '/') {
          state = State::kAuthority;
        } else {
          state = State::kPath;
          --pointer;
        }
        break;

      case State::kRelative:
        url.scheme_ = base->scheme_;
        special = is_special(url.scheme_);
        // A leading slash replaces the base path; otherwise the base's authority, path and query
        // are copied and then adjusted.
        if (c == '/' || (special && c == '\\')) {
          state = State::kRelativeSlash;
        } else {
          url.username_ = base->username_;
          url.password_ = base->password_;
          url.host_ = base->host_;
          url.port_ = base->port_;
          url.path_ = base->path_;
          url.query_ = base->query_;
          if (c == '?') {
            url.query_ = "";
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment_ = "";
            state = State::kFragment;
          } else if (c != kEof) {
            // A new path follows: the base query is dropped and its last segment removed, so "b"
            // against "/a/x" gives "/a/b".
            url.query_.reset();
            shorten_path(url);
            state = State::kPath;
            --pointer;
          }
        }
        break;

      case State::kRelativeSlash:
        if (special && (c == '/' || c == '\\')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::kAuthority;
        } else {
          // A single slash with no second one keeps the base authority and starts a new path at
          // this point.
          url.username_ = base->username_;
          url.password_ = base->password_;
          url.host_ = base->host_;
          url.port_ = base->port_;
          state = State::kPath;
          --pointer;
        }
        break;

      case State::kSpecialAuthoritySlashes:
        if (c == '/' && remaining_starts_with(pointer, '/')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
          ++pointer;
        } else {
          // Missing slashes are tolerated, so "http:example.com" still reads an authority.
          state = State::kSpecialAuthorityIgnoreSlashes;
          --pointer;
        }
        break;

      case State::kSpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::kAuthority;
          --pointer;
        }
        break;

      case State::kAuthority:
        if (c == '@') {
          // Each '@' moves the buffered text into the userinfo; when an earlier '@' was already
          // consumed, the buffer is first prefixed with "%40" to stand for it.
          if (at_sign_seen) buffer.insert(0, U"%40");
          at_sign_seen = true;
          for (char32_t cp : buffer) {
            if (cp == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            percent_encode(password_token_seen ? url.password_ : url.username_, cp,
                           EncodeSet::kUserinfo);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return std::nullopt;
          // Rewinds to the first code point of the host: with buffer "b.com" at '/', pointer drops
          // by 6 and the loop's ++ lands on 'b'.
          pointer -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::kHost;
        } else {
          buffer += c;
        }
        break;

      case State::kHost:
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return std::nullopt;
          url.host_ = parse_host(buffer, !special);
          if (!url.host_) return std::nullopt;
          buffer.clear();
          state = State::kPort;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          --pointer;
          // Special schemes require a host, while non-special ones may have an empty one.
          if (special && buffer.empty()) return std::nullopt;
          url.host_ = parse_host(buffer, !special);
          if (!url.host_) return std::nullopt;
          buffer.clear();
          state = State::kPathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer += c;
        }
        break;

      case State::kPort:
        if (is_ascii_digit(c)) {
          buffer += c;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (char32_t d : buffer) {
              // Checked after each digit, so a long run of digits fails before the 32-bit value
              // can overflow.
              port = port * 10 + (d - '0');
              if (port > 65535) return std::nullopt;
            }
            if (static_cast<int>(port) == special_port(url.scheme_)) {
              url.port_.reset();
            } else {
              url.port_ = static_cast<std::uint16_t>(port);
            }
            buffer.clear();
          }
          state = State::kPathStart;
          --pointer;
        } else {
          // Any other code point inside the port fails the parse.
          return std::nullopt;
        }
        break;

      case State::kFile:
        url.scheme_ = "file";
        special = true;
        // File URLs always have a host, which may be empty.
        url.host_ = "";
        if (c == '/' || c == '\\') {
          state = State::kFileSlash;
        } else if (base != nullptr && base->scheme_ == "file") {
          url.host_ = base->host_;
          url.path_ = base->path_;
          url.query_ = base->query_;
          if (c == '?') {
            url.query_ = "";
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment_ = "";
            state = State::kFragment;
          } else if (c != kEof) {
            url.query_.reset();
            // A drive letter in the input starts a fresh path instead of replacing the base's last
            // segment.
            if (!starts_with_windows_drive_letter(std::u32string_view(input).substr(pointer))) {
              shorten_path(url);
            } else {
              url.path_.clear();
            }
            state = State::kPath;
            --pointer;
          }
        } else {
          state = State::kPath;
          --pointer;
        }
        break;

      case State::kFileSlash:
        if (c == '/' || c == '\\') {
          state = State::kFileHost;
        } else {
          if (base != nullptr && base->scheme_ == "file") {
            url.host_ = base->host_;
            if (!starts_with_windows_drive_letter(std::u32string_view(input).substr(pointer)) &&
                !base->path_.empty() && is_normalized_windows_drive_letter(base->path_[0])) {
              url.path_.push_back(base->path_[0]);
            }
          }
          state = State::kPath;
          --pointer;
        }
        break;

      case State::kFileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --pointer;
          if (is_windows_drive_letter(buffer)) {
            // The buffer is kept: it becomes the path's first segment.
            state = State::kPath;
          } else if (buffer.empty()) {
            url.host_ = "";
            state = State::kPathStart;
          } else {
            auto host = parse_host(buffer, !special);
            if (!host) return std::nullopt;
            // "localhost" is stored as the empty host.
            if (*host == "localhost") host->clear();
            url.host_ = std::move(host);
            buffer.clear();
            state = State::kPathStart;
          }
        } else {
          buffer += c;
        }
        break;

      case State::kPathStart:
        if (special) {
          state = State::kPath;
          // For special schemes, a leading '/' or '\\' is consumed here, and anything else is
          // passed on to the path state.
          if (c != '/' && c != '\\') --pointer;
        } else if (c == '?') {
          url.query_ = "";
          state = State::kQuery;
        } else if (c == '#') {
          url.fragment_ = "";
          state = State::kFragment;
        } else if (c != kEof) {
          state = State::kPath;
          if (c != '/') --pointer;
        }
        break;

      case State::kPath:
        if (!buffer.empty()) {
          // A drive letter left by the file host state.
          for (char32_t cp : buffer) percent_encode(segment, cp, EncodeSet::kPath);
          buffer.clear();
        }
        // End of a segment: a dot segment at the very end still leaves an empty last segment, so
        // "/a/.." gives "/" and "/a/." gives "/a/".
        if (c == kEof || c == '/' || (special && c == '\\') || c == '?' || c == '#') {
          const bool slash = c == '/' || (special && c == '\\');
          if (is_double_dot_segment(segment)) {
            shorten_path(url);
            if (!slash) url.path_.emplace_back();
          } else if (is_single_dot_segment(segment)) {
            if (!slash) url.path_.emplace_back();
          } else {
            if (url.scheme_ == "file" && url.path_.empty() && is_windows_drive_letter(segment)) {
              // "C|" becomes "C:" when it is the first segment of a file path.
              segment[1] = ':';
            }
            url.path_.push_back(std::move(segment));
          }
          segment.clear();
          if (c == '?') {
            url.query_ = "";
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment_ = "";
            state = State::kFragment;
          }
        } else {
          percent_encode(segment, c, EncodeSet::kPath);
        }
        break;

      case State::kOpaquePath:
        if (c == '?' || c == '#') {
          // Spaces that end an opaque path go, as they would at the end of the input.
          auto& path = url.path_[0];
          while (!path.empty() && path.back() == ' ') path.pop_back();
          if (c == '?') {
            url.query_ = "";
            state = State::kQuery;
          } else {
            url.fragment_ = "";
            state = State::kFragment;
          }
        } else if (c != kEof) {
          // Encoded with the C0 control set, not the path state's set.
          percent_encode(url.path_[0], c, EncodeSet::kC0Control);
        }
        break;

      case State::kQuery:
        if (c == '#') {
          url.fragment_ = "";
          state = State::kFragment;
        } else if (c != kEof) {
          // Special schemes use their own query encode set.
          percent_encode(*url.query_, c, special ? EncodeSet::kSpecialQuery : EncodeSet::kQuery);
        }
        break;

      case State::kFragment:
        if (c != kEof) percent_encode(*url.fragment_, c, EncodeSet::kFragment);
        break;
    }
    // The loop ends only once kEof was read at or past the end. A state that stepped back on kEof
    // runs once more, so the next state also sees the end: at the end of input, kPathStart moves
    // to kPath with pointer at size - 1, and kPath then stores the last segment.
    if (c == kEof && pointer >= size) break;
  }
  // href_ is built once, here, from the parsed parts.
  url.reserialize();
  return url;
}

std::optional<Url> Url::parse(std::string_view input, const Url* base) {
  std::u32string code_points;
  // Invalid UTF-8 fails before any parsing starts.
  if (!decode_utf8(input, code_points)) return std::nullopt;
  return UrlParser::run(code_points, base);
}

void Url::reserialize() {
  href_ = scheme_;
  href_ += ':';
  if (host_) {
    href_ += "//";
    if (!username_.empty() || !password_.empty()) {
      href_ += username_;
      if (!password_.empty()) href_ += ':' + password_;
      href_ += '@';
    }
    href_ += *host_;
    if (port_) href_ += ':' + std::to_string(*port_);
  } else if (!opaque_path_ && path_.size() > 1 && path_[0].empty()) {
    href_ += "/.";
  }
  href_ += pathname();
  if (query_) href_ += '?' + *query_;
  if (fragment_) href_ += '#' + *fragment_;
}

std::string Url::protocol() const { return scheme_ + ":"; }
std::string Url::username() const { return username_; }
std::string Url::password() const { return password_; }

std::string Url::host() const {
  if (!host_) return "";
  if (!port_) return *host_;
  return *host_ + ":" + std::to_string(*port_);
}

std::string Url::hostname() const { return host_.value_or(""); }
std::string Url::port() const { return port_ ? std::to_string(*port_) : ""; }

std::string Url::pathname() const {
  // An opaque path is held whole in its single string.
  if (opaque_path_) return path_.empty() ? "" : path_[0];
  std::string out;
  for (const auto& segment : path_) {
    out += '/';
    out += segment;
  }
  return out;
}

std::string Url::search() const {
  return query_ && !query_->empty() ? "?" + *query_ : std::string();
}

std::string Url::hash() const {
  return fragment_ && !fragment_->empty() ? "#" + *fragment_ : std::string();
}

std::string Url::origin() const {
  if (scheme_ == "blob") {
    // A blob URL belongs to the origin of the URL it wraps, when that one is http(s).
    const auto inner = parse(pathname());
    if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) return inner->origin();
    return "null";
  }
  // Every other scheme, file included, has the opaque origin "null".
  if (scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" ||
      scheme_ == "ftp") {
    return scheme_ + "://" + host();
  }
  return "null";
}

}  // namespace platform
