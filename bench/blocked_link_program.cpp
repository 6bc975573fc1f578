// Time from a click on a link that the navigation handler blocks to the handler's call, in a
// window of the layer (the web process asks the program before the request leaves), next to
// the earliest point a bare WebKitGTK window can decide (its decide-policy), alternating.
// The page clicks the link when the program asks it to (the same way in both windows). Needs a
// display.
// usage: blocked_link_program [CLICKS]
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/app.h"
#include "platform/assets.h"
#include "platform/gtk/web_window.h"
#include "platform/url/url.h"

namespace {

using Clock = std::chrono::steady_clock;

// Both windows get the same size, so the link that fills the viewport is laid out the same in
// each.
constexpr int kWidth = 920;
constexpr int kHeight = 580;
// Must equal the link's href in kPage exactly: both handlers compare the full URL string with it.
const char kTarget[] = "http://127.0.0.2:4711/ailleurs";
const char kPage[] =
    "<!doctype html><title>lien</title><style>a{position:fixed;inset:0;display:block}</style>"
    "<a href='http://127.0.0.2:4711/ailleurs'>ailleurs</a>";

// Serves kPage as /index.html to the layer window. It gives no script hashes, and the page has no
// script.
class PageAssets : public platform::AssetProvider {
 public:
  std::optional<std::vector<std::uint8_t>> get(std::string_view path) const override {
    if (path != "/index.html") return std::nullopt;
    // sizeof kPage - 1 leaves out the array's terminating zero byte.
    return std::vector<std::uint8_t>(kPage, kPage + sizeof kPage - 1);
  }
  std::vector<std::string> csp_script_hashes(std::string_view) const override { return {}; }
};

// Runs the default GLib main context one possibly blocking iteration at a time until done() holds,
// and gives false after 30 seconds. The deadline is checked only between iterations.
bool run_until(const std::function<bool()>& done) {
  auto end = Clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (Clock::now() > end) return false;
    g_main_context_iteration(nullptr, TRUE);
  }
  return true;
}

// Both windows are checked against this same URI, with no load in progress.
bool loaded(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri && std::string(uri) == "ombelune://localhost/index.html" &&
         !webkit_web_view_is_loading(view);
}

// Milliseconds from the program asking the page to click the link to `reached` being set;
// the view then settles. The same script click for both windows.
double click(WebKitWebView* view, std::optional<Clock::time_point>& reached) {
  // Cleared first, so a time stamped by the previous click is not taken as this one's.
  reached.reset();
  static const char kClick[] = "document.querySelector('a').click()";
  auto start = Clock::now();
  webkit_web_view_evaluate_javascript(view, kClick, -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
  if (!run_until([&] { return reached.has_value(); })) return -1;
  // Example: start at t and handler at t+1.5 ms gives 1.5.
  double ms = std::chrono::duration<double, std::milli>(*reached - start).count();
  // Waits for the view to show the index page again before the next click; the result of the wait
  // is not checked.
  run_until([&] { return loaded(view); });
  return ms;
}

// Takes values by copy and sorts them, then picks by index. With 40 values, p90 is index 0.9*39
// truncated to 35.
void report(const char* name, std::vector<double> values) {
  std::sort(values.begin(), values.end());
  auto at = [&](double q) { return values[static_cast<std::size_t>(q * (values.size() - 1))]; };
  std::printf("%-44s median %6.2f ms   p90 %6.2f ms   max %6.2f ms   (%zu clicks)\n", name, at(0.5),
              at(0.9), values.back(), values.size());
}

}  // namespace

int main(int argc, char** argv) {
  // Defaults to 40 counted clicks per window.
  int clicks = argc > 1 ? std::atoi(argv[1]) : 40;
  // A fresh temporary HOME and XDG directories keep the run's web data and caches apart from the
  // user's; they are removed at the end.
  char home[] = "/tmp/omb-blocked-link-XXXXXX";
  if (!mkdtemp(home)) return 1;
  setenv("HOME", home, 1);
  setenv("XDG_DATA_HOME", (std::string(home) + "/data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (std::string(home) + "/cache").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (std::string(home) + "/config").c_str(), 1);
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
  gtk_init(&argc, &argv);

  std::optional<Clock::time_point> handler_called, policy_decided;
  auto builder = platform::new_app_builder();
  platform::AppConfig config;
  config.identifier = "org.ombelune.blocked-link-bench";
  config.assets = std::make_shared<PageAssets>();
  auto app = builder->build(config);
  if (!app.ok()) {
    std::fprintf(stderr, "cannot build the application: %s\n", app.error().c_str());
    return 1;
  }
  platform::WindowDesc desc;
  desc.label = "principale";
  desc.url = "index.html";
  desc.inner_size = platform::LogicalSize{kWidth, kHeight};
  // Blocks only kTarget and stamps the time; every other navigation, the index page included, is
  // allowed.
  desc.on_navigation = [&](const platform::Url& url) {
    if (url.href() != kTarget) return true;
    handler_called = Clock::now();
    return false;
  };
  auto window = app.value()->build_window(std::move(desc));
  if (!window.ok()) return 1;
  // Casts to the GTK window type to reach its web view for load checks and script clicks.
  auto* layer_view = dynamic_cast<platform::gtk::WebWindow*>(window.value().get())->view();

  // The bare view gets its own context whose custom scheme answers every request with kPage, so
  // both windows show the same page under the same URI.
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(
      context, "ombelune",
      +[](WebKitURISchemeRequest* request, gpointer) {
        GInputStream* s = g_memory_input_stream_new_from_data(kPage, sizeof kPage - 1, nullptr);
        webkit_uri_scheme_request_finish(request, s, sizeof kPage - 1, "text/html");
        g_object_unref(s);
      },
      nullptr, nullptr);
  GtkWidget* bare_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(bare_window), kWidth, kHeight);
  auto* bare_view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  gtk_container_add(GTK_CONTAINER(bare_window), GTK_WIDGET(bare_view));
  // Only navigation actions to kTarget are stamped and ignored. Returning FALSE leaves every other
  // decision to the default handling.
  g_signal_connect(bare_view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer data) -> gboolean {
                     if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
                     auto* action = webkit_navigation_policy_decision_get_navigation_action(
                         WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                     if (std::string(webkit_uri_request_get_uri(
                             webkit_navigation_action_get_request(action))) != kTarget)
                       return FALSE;
                     *static_cast<std::optional<Clock::time_point>*>(data) = Clock::now();
                     webkit_policy_decision_ignore(decision);
                     return TRUE;
                   }),
                   &policy_decided);
  gtk_widget_show_all(bare_window);
  webkit_web_view_load_uri(bare_view, "ombelune://localhost/index.html");
  if (!run_until([&] { return loaded(layer_view) && loaded(bare_view); })) {
    std::fprintf(stderr, "the pages did not load\n");
    return 1;
  }

  // A first click each, not counted: the engine's first navigation pays for what is loaded
  // lazily.
  click(layer_view, handler_called);
  click(bare_view, policy_decided);
  std::vector<double> layer, bare;
  // Alternating the windows each round spreads slow periods over both series.
  for (int i = 0; i < clicks; ++i) {
    layer.push_back(click(layer_view, handler_called));
    bare.push_back(click(bare_view, policy_decided));
  }
  // click gives -1 on time-out, and any one such click voids the run.
  if (std::count(layer.begin(), layer.end(), -1.0) || std::count(bare.begin(), bare.end(), -1.0)) {
    std::fprintf(stderr, "a click was not answered\n");
    return 1;
  }
  report("layer window: click to navigation handler", layer);
  report("bare WebKitGTK window: click to decide-policy", bare);
  std::fflush(stdout);
  // stdout is flushed by hand first, because _exit skips stdio flushing, destructors and atexit
  // handlers.
  std::filesystem::remove_all(home);
  _exit(0);
}
