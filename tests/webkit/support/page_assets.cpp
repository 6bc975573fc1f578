#include "support/page_assets.h"

#include <glib.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "config/app_context.h"

namespace pagetest {
namespace {

// The hash source of a script as the build step computes it: over the text with LF line ends.
std::string script_hash_source(std::string text) {
  std::string lf;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      lf += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      lf += text[i];
    }
  }
  guint8 digest[32];
  gsize length = sizeof digest;
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(sum, reinterpret_cast<const guchar*>(lf.data()), lf.size());
  g_checksum_get_digest(sum, digest, &length);
  g_checksum_free(sum);
  gchar* b64 = g_base64_encode(digest, length);
  std::string source = "'sha256-" + std::string(b64) + "'";
  g_free(b64);
  return source;
}

std::string content_type_of(std::string_view path) {
  struct Kind {
    std::string_view suffix, type;
  };
  static constexpr Kind kKinds[] = {
      {".html", "text/html; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"}, {".png", "image/png"},
      {".webp", "image/webp"}, {".woff2", "font/woff2"},
      {".txt", "text/plain; charset=utf-8"}};
  for (const Kind& k : kKinds)
    if (path.ends_with(k.suffix)) return std::string(k.type);
  return "application/octet-stream";
}

}  // namespace

std::string read_source_file(std::string_view relative_path) {
  std::ifstream in(std::string(OMB_SOURCE_DIR) + "/startup_page/" + std::string(relative_path),
                   std::ios::binary);
  if (!in) return {};
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

PageAssets::PageAssets(std::set<std::string> missing) : missing_(std::move(missing)) {}

std::optional<std::vector<std::uint8_t>> PageAssets::get(std::string_view path) const {
  if (missing_.contains(std::string(path)) || !path.starts_with("/") ||
      path.find("..") != std::string_view::npos)
    return std::nullopt;
  std::ifstream in(std::string(OMB_SOURCE_DIR) + "/startup_page" + std::string(path),
                   std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>());
}

std::vector<std::string> PageAssets::csp_script_hashes(std::string_view) const {
  return {script_hash_source(read_source_file("demarrage.js"))};
}

std::string page_policy() {
  return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
         "img-src 'self' data:; connect-src 'self' https://" +
         std::string(config::kDownloadHost);
}

std::optional<platform::AssetResponse> serve_page_file(const PageAssets& assets,
                                                       std::string_view request_path) {
  std::string path(request_path);
  if (path.empty() || path == "/") path = "/index.html";
  auto body = assets.get(path);
  if (!body) {
    path = "/index.html";
    body = assets.get(path);
  }
  if (!body) return std::nullopt;
  platform::AssetResponse answer;
  answer.body = std::move(*body);
  answer.content_type = content_type_of(path);
  if (path.ends_with(".html")) {
    std::string policy = page_policy();
    const std::string marker = "script-src 'self'";
    for (const std::string& h : assets.csp_script_hashes(path))
      policy.insert(policy.find(marker) + marker.size(), " " + h);
    answer.content_security_policy = policy;
  }
  return answer;
}

}  // namespace pagetest
