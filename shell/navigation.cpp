// Navigation policy: the windows show only the application's own pages; outside links go to
// the operating system.
//
// This file only decides. When the engine asks, and why a refused navigation sends nothing to
// the network, are told in the design note at the top of platform/gtk/navigation.h.
#include <array>
#include <string>

#include "backend/backend_control.h"
#include "platform/assets.h"
#include "shell/shell.h"

namespace shell {

namespace {

constexpr std::array<std::string_view, 5> kExternalSchemes = {"tel", "http", "https", "mailto",
                                                              "whatsapp"};

bool is_web_scheme(const std::string& scheme) { return scheme == "http" || scheme == "https"; }

}  // namespace

bool is_internal_url(const platform::Url& url) {
  const std::string& scheme = url.scheme();
  if (scheme == "data" || scheme == "blob" || scheme == "about" || scheme == platform::kAssetScheme)
    return true;
  if (!is_web_scheme(scheme)) return false;
  const std::string host = url.hostname();
  if (host == platform::kAssetHost || host == "127.0.0.1" || host == "localhost") return true;
  const std::string origin = url.origin();
  return backend::EXTRA_ALLOWED_ORIGIN.with(
      [&](const std::optional<std::string>& allowed) { return allowed && *allowed == origin; });
}

void open_externally(platform::App& app, const platform::Url& url) {
  for (std::string_view scheme : kExternalSchemes) {
    if (url.scheme() == scheme) {
      // Nothing to tell the user when no handler is registered.
      app.shell_open().open_url(url.href());
      return;
    }
  }
}

bool on_main_navigation(const platform::AppHandle& app, const platform::Url& url) {
  if (url.href() == QUIT_SENTINEL_URL) {
    backend::begin_safe_close(*app);
    return false;
  }
  return route_navigation(*app, url);
}

bool route_navigation(platform::App& app, const platform::Url& url) {
  if (is_internal_url(url)) return true;
  open_externally(app, url);
  return false;
}

}  // namespace shell
