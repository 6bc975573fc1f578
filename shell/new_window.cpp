// New-window policy: outside links go to the operating system, the application's own pages
// replace the main window's page, and only in-memory documents get a window of their own.
#include <memory>
#include <string>

#include "config/app_context.h"
#include "shell/shell.h"

namespace shell {

namespace {

constexpr platform::LogicalSize kPopupSize{1100, 800};

platform::WindowDesc popup_window_desc(const platform::AppHandle& app,
                                       const platform::NewWindowRequest& request) {
  const std::uint64_t n = POPUP_COUNTER.fetch_add(1) + 1;
  platform::WindowDesc desc;
  desc.label = std::string(kPopupLabelPrefix) + std::to_string(n);
  // The engine delivers the requested document into the view in place of this first page.
  desc.url_kind = platform::WindowDesc::UrlKind::external;
  desc.url = "about:blank";
  desc.position = request.position;
  desc.environment = request.opener;
  desc.title = std::string(config::kProductName);
  desc.inner_size = kPopupSize;  // the requested size is not used
  desc.init_scripts.push_back(desktop_init_script());
  desc.zoom_hotkeys = true;

  platform::AppHandle own_app = app;
  desc.on_new_window = [own_app](const platform::Url& url, platform::NewWindowRequest& r) {
    return on_new_window(own_app, url, r);
  };
  // The navigation handler holds nothing: the window must not keep the application alive.
  std::weak_ptr<platform::App> weak_app = app;
  desc.on_navigation = [weak_app](const platform::Url& url) {
    platform::AppHandle locked = weak_app.lock();
    if (!locked) return false;
    return route_navigation(*locked, url);
  };
  desc.on_download = on_download;
  desc.on_title_changed = show_page_title;
  return desc;
}

}  // namespace

platform::NewWindowDecision on_new_window(const platform::AppHandle& app, const platform::Url& url,
                                          platform::NewWindowRequest& request) {
  if (!is_internal_url(url)) {
    open_externally(*app, url);
    return platform::NewWindowDecision::deny();
  }
  if (url.scheme() == "http" || url.scheme() == "https") {
    if (platform::WindowHandle main_window = app->get_window(std::string(kMainLabel))) {
      // Pages of the web application open in the main window, not beside it.
      main_window->navigate(url);
      main_window->set_focus();
      return platform::NewWindowDecision::deny();
    }
  }
  platform::Result<platform::WindowHandle> built =
      app->build_window(popup_window_desc(app, request));
  if (!built) return platform::NewWindowDecision::allow_default();
  return platform::NewWindowDecision::create(std::move(built.value()));
}

}  // namespace shell
