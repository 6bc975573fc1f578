#include "support/page_assets.h"

#include <glib.h>

#include <fstream>
#include <iterator>

#include "config/app_context.h"

namespace pagetest {
namespace {

std::string content_type_of(std::string_view path) {
  struct Kind {
    std::string_view suffix, type;
  };
  static constexpr Kind kKinds[] = {{".html", "text/html; charset=utf-8"},
                                    {".css", "text/css; charset=utf-8"},
                                    {".js", "text/javascript; charset=utf-8"},
                                    {".png", "image/png"},
                                    {".webp", "image/webp"},
                                    {".woff2", "font/woff2"},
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

PageAssets::PageAssets(std::set<std::string> missing)
    : table_(config::embedded_asset_table()), missing_(std::move(missing)) {}

std::optional<std::vector<std::uint8_t>> PageAssets::get(std::string_view path) const {
  if (missing_.contains(std::string(path))) return std::nullopt;
  return table_.get(path);
}

std::vector<std::string> PageAssets::csp_script_hashes(std::string_view path) const {
  return table_.csp_script_hashes(path);
}

std::string page_policy() { return config::content_security_policy(); }

// The shell's fallback rules, reduced to what the page tests ask for: a file or the page.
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
