/*
 * Turns a request path into an asset table key, tries a short list of keys in order, and builds
 * the response from the first key present. The response carries a content type guessed from that
 * key's extension and, for sampled motion, extra bytes appended to the body. HTML responses also
 * get the page policy, with the asset's script hashes added to its first script-src directive.
 */
#include "platform/assets.h"

#include <array>
#include <cctype>
#include <utility>

namespace platform {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XY" with two hex digits becomes that byte; a "%" not followed by two hex digits stays.
std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    // The check needs two characters after the '%': "a%2Fb" becomes "a/b", while "%zz" and a
    // trailing "%4" are copied unchanged.
    if (in[i] == '%' && i + 2 < in.size()) {
      int hi = hex_value(in[i + 1]);
      int lo = hex_value(in[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(in[i]);
  }
  return out;
}

// One trailing slash is dropped before decoding, and leading slashes after it, so "/docs/" gives
// "/docs", "//a%20b" gives "/a b", and "/" or "" gives "/index.html".
std::string table_path(std::string_view request_path) {
  if (!request_path.empty() && request_path.back() == '/') request_path.remove_suffix(1);
  std::string path = percent_decode(request_path);
  std::size_t start = path.find_first_not_of('/');
  path.erase(0, start == std::string::npos ? path.size() : start);
  if (path.empty()) path = "index.html";
  return "/" + path;
}

// The suffix must already be lowercase; only the text is lowered, so ".HTML" in a path still
// matches ".html".
bool ends_with_ascii_ci(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  text.remove_prefix(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != suffix[i]) return false;
  }
  return true;
}

std::string content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".png", "image/png"},
      {".webp", "image/webp"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  // The first matching extension wins; anything unlisted is served as generic bytes.
  for (const auto& [ext, type] : kTypes) {
    if (ends_with_ascii_ci(path, ext)) return std::string(type);
  }
  return "application/octet-stream";
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

}  // namespace

std::string extend_script_src(std::string_view policy, const std::vector<std::string>& hashes) {
  std::string out(policy);
  if (hashes.empty()) return out;
  std::size_t begin = 0;
  // Using <= lets the last directive, which has no ';' after it, be read; after it begin passes
  // the end and the loop stops.
  while (begin <= out.size()) {
    std::size_t end = out.find(';', begin);
    if (end == std::string::npos) end = out.size();
    std::size_t name_begin = begin;
    while (name_begin < end && is_space(out[name_begin])) ++name_begin;
    std::size_t name_end = name_begin;
    while (name_end < end && !is_space(out[name_end])) ++name_end;
    std::string name = out.substr(name_begin, name_end - name_begin);
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Names are compared lowercased, so "Script-Src" also counts.
    if (name == "script-src") {
      // Only the first script-src directive counts; extend it after its last source.
      std::size_t value_end = end;
      while (value_end > name_end && is_space(out[value_end - 1])) --value_end;
      std::string added;
      for (const auto& hash : hashes) added += " " + hash;
      out.insert(value_end, added);
      return out;
    }
    begin = end + 1;
  }
  // No script-src: scripts fall back to default-src (or are unrestricted). Adding a script-src
  // of hashes alone would forbid what the policy allows, so the policy stays as it is.
  return out;
}

std::optional<AssetResponse> serve_asset(const AssetProvider& assets, std::string_view request_path,
                                         std::string_view content_security_policy, Motion motion) {
  const std::string path = table_path(request_path);
  // "/about" tries "/about", "/about.html", "/about/index.html", then "/index.html", so an unknown
  // path gets the root page if the table has one.
  const std::string candidates[] = {path, path + ".html", path + "/index.html", "/index.html"};
  for (const auto& candidate : candidates) {
    auto body = assets.get(candidate);
    if (!body) continue;
    AssetResponse response;
    response.body = std::move(*body);
    if (motion == Motion::sampled) {
      const std::string_view added = assets.sampled_motion(candidate);
      response.body.insert(response.body.end(), added.begin(), added.end());
    }
    // The type follows the key that was found: "/about" served from "/about.html" is text/html.
    response.content_type = content_type_for(candidate);
    // A policy goes only on HTML, and only when one was given.
    if (ends_with_ascii_ci(candidate, ".html") && !content_security_policy.empty()) {
      response.content_security_policy =
          extend_script_src(content_security_policy, assets.csp_script_hashes(candidate));
    }
    return response;
  }
  return std::nullopt;
}

}  // namespace platform
