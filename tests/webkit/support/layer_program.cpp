/*
 * Runs a GoogleTest program against one application built on a map of asset pages, with a local
 * server and a private home set up first and torn down before the process exits. The server and
 * application live in file-level globals that tests reach through server() and app(). WindowTest
 * opens labelled windows, waits until each page has loaded, and destroys them again after every
 * test; NavigationLog supplies the navigation handler that records each URL and lets a predicate
 * decide.
 */
#include "support/layer_program.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "platform/gtk/web_window.h"
#include "platform/url/url.h"

namespace layer_test {

namespace {
LocalServer* g_server = nullptr;
platform::AppHandle g_app;
}  // namespace

LocalServer& server() { return *g_server; }
platform::AppHandle& app() { return g_app; }

WebKitWebView* view_of(const platform::WindowHandle& window) {
  // Null when the window is not a GTK WebWindow, and then no view.
  auto* web = dynamic_cast<platform::gtk::WebWindow*>(window.get());
  return web ? web->view() : nullptr;
}

int run_layer_program(int argc, char** argv,
                      const std::function<std::map<std::string, std::string>()>& assets,
                      const std::function<void()>& before_build) {
  // Before gtk_init, so GTK and the engine read the private HOME and XDG folders.
  std::filesystem::path home = use_private_home();
  gtk_init(&argc, &argv);
  ::testing::InitGoogleTest(&argc, argv);
  auto local = std::make_unique<LocalServer>();
  // Set before before_build and assets run, so both may use the server's addresses.
  g_server = local.get();
  if (before_build) before_build();
  auto builder = platform::new_app_builder();
  builder->register_window_state(platform::WindowStateOptions{{"principale"}});
  platform::AppConfig config;
  config.identifier = "org.ombelune.layer-test";
  config.assets = std::make_shared<MapAssets>(assets());
  config.content_security_policy = "default-src * 'unsafe-inline' data: blob:";
  auto built = builder->build(config);
  if (!built.ok()) {
    std::fprintf(stderr, "cannot build the application: %s\n", built.error().c_str());
    return 1;
  }
  g_app = built.value();
  // local.reset stops the server before the private home is removed.
  int result = RUN_ALL_TESTS();
  local.reset();
  std::error_code ec;
  // The parent of home is the temporary root use_private_home made.
  std::filesystem::remove_all(home.parent_path(), ec);
  std::fflush(nullptr);
  // _exit skips static destructors and atexit handlers, so stdio is flushed by hand just before.
  _exit(result);
}

platform::NavigationHandler NavigationLog::handler() {
  // Captures this, so the log must outlive every window that uses its handler.
  return [this](const platform::Url& url) {
    seen.push_back(url.href());
    return allows(url.href());
  };
}

std::size_t NavigationLog::count(const std::string& href) const {
  return static_cast<std::size_t>(std::count(seen.begin(), seen.end(), href));
}

platform::WindowHandle WindowTest::open(const std::string& label, const std::string& path,
                                        platform::WindowDesc desc) {
  desc.label = label;
  desc.url = path;
  auto built = g_app->build_window(std::move(desc));
  EXPECT_TRUE(built.ok()) << built.error();
  if (!built.ok()) return nullptr;
  // Recorded only for windows that were built, so close_windows looks up only labels that existed.
  labels_.push_back(label);
  auto window = built.value();
  // eval_json answers in JSON, so the expected text is quoted the same way for the comparison to
  // match.
  std::string loaded = js_string("ombelune://localhost/" + path + " complete");
  EXPECT_TRUE(wait_until(
      [&] { return eval_json(window, "location.href + ' ' + document.readyState") == loaded; }));
  return window;
}

platform::WindowHandle WindowTest::open_logged(const std::string& page, NavigationLog& log,
                                               platform::WindowDesc desc) {
  desc.on_navigation = log.handler();
  return open("principale", page, std::move(desc));
}

void WindowTest::close_windows() {
  for (const auto& label : labels_)
    if (auto w = g_app->get_window(label)) {
      auto* web = dynamic_cast<platform::gtk::WebWindow*>(w.get());
      // Only live windows are destroyed; the wait below then covers those already gone.
      if (web->alive()) gtk_widget_destroy(GTK_WIDGET(web->toplevel()));
    }
  // Passes once the application has forgotten every label this test opened.
  EXPECT_TRUE(wait_until([&] {
    return std::none_of(labels_.begin(), labels_.end(),
                        [](const std::string& label) { return g_app->get_window(label); });
  }));
  labels_.clear();
}

std::string location(const platform::WindowHandle& window) {
  // "?" when the window is gone or the script failed.
  return eval_json(window, "location.href").value_or("?");
}

std::string app_url(const std::string& path) { return server().url(path); }
std::string foreign_url(const std::string& path) { return server().foreign_url(path); }

void navigate_later(const platform::WindowHandle& window, const std::string& href) {
  // The outer expression returns 0 at once, so the evaluation answers before the timer fires.
  eval_json(window, "(setTimeout(() => { location.href = " + js_string(href) + "; }, 0), 0)");
}

}  // namespace layer_test
