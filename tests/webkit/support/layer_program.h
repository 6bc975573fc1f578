// The frame of a test program of the window-shell layer: a private home, the local server, the
// application built once on a set of asset pages, windows that each test closes again, and a
// navigation handler that records what it is asked.
#pragma once

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/app.h"
#include "support/layer_support.h"

namespace layer_test {

LocalServer& server();
platform::AppHandle& app();
WebKitWebView* view_of(const platform::WindowHandle& window);

// Builds the application on the asset pages that `assets` makes (it may use the server's
// addresses), runs the tests and ends the process. `before_build` runs first, for settings
// that must precede the web context.
int run_layer_program(int argc, char** argv,
                      const std::function<std::map<std::string, std::string>()>& assets,
                      const std::function<void()>& before_build = {});

// A navigation handler's record: every URL it was asked about, in order; `allows` decides.
struct NavigationLog {
  std::vector<std::string> seen;
  std::function<bool(const std::string& href)> allows = [](const std::string&) { return true; };
  platform::NavigationHandler handler();
  std::size_t count(const std::string& href) const;
};

// Tests that open windows; every window still open is closed after each test.
class WindowTest : public ::testing::Test {
 protected:
  void TearDown() override { close_windows(); }
  // A window on the asset page `path`, once that page has loaded.
  platform::WindowHandle open(const std::string& label, const std::string& path,
                              platform::WindowDesc desc = {});
  // The window "principale" on the asset page `page`, whose main-frame navigations `log`
  // decides (and records, the page itself first).
  platform::WindowHandle open_logged(const std::string& page, NavigationLog& log,
                                     platform::WindowDesc desc = {});
  void close_windows();

  std::vector<std::string> labels_;
};

// The page's location, as JSON text.
std::string location(const platform::WindowHandle& window);

// Addresses on the local server: on the application's own host (127.0.0.1), and on the
// foreign host (127.0.0.2).
std::string app_url(const std::string& path);
std::string foreign_url(const std::string& path);

// The page sets its own location to `href` from a timer, so that the script has returned (and
// its answer arrived) before the navigation starts.
void navigate_later(const platform::WindowHandle& window, const std::string& href);

}  // namespace layer_test
