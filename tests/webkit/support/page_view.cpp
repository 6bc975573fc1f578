/*
 * Builds a WebKit view in a GTK window from the program's own web context. The context serves the
 * embedded assets, and its proxy and trusted certificate lead only to the shared feed server. Test
 * scripts are injected at document start. The constructor sets things up in order: the context,
 * then the proxy and languages, then the scripts and settings, then the view and window. Each
 * load, evaluation or wait runs the main loop until the view answers.
 */
#include "support/page_view.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "config/app_context.h"
#include "platform/gtk/web_context.h"
#include "platform/text/json.h"
#include "shell/shell.h"
#include "support/engine.h"
#include "support/page_home.h"
#include "support/page_scripts.h"
#include "support/startup_feed.h"

namespace pagetest {
namespace {

using engine_test::Evaluation;

// Runs a script; nothing (and a test failure) when the page does not answer.
std::optional<Evaluation> evaluate(WebKitWebView* view, const std::string& script) {
  // A missing answer is recorded as a test failure here, with the script cut to 200 characters.
  // Callers only see nullopt.
  auto e = engine_test::evaluate(view, script);
  if (!e) ADD_FAILURE() << "no answer from the page to: " << script.substr(0, 200);
  return e;
}

// Scripts go only into the top frame, at document start, before the page's own scripts. The local
// reference is released once the script is added.
void add_script(WebKitUserContentManager* manager, const std::string& source) {
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

}  // namespace

bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  return engine_test::run_until(done, timeout);
}

std::string artifacts_dir() { return engine_test::artifacts_folder(); }

std::string asset_uri(std::string_view path) {
  return std::string(platform::kAssetScheme) + "://" + std::string(platform::kAssetHost) +
         std::string(path);
}

PageView::PageView(PageOptions options)
    : options_(std::move(options)),
      assets_(std::make_shared<PageAssets>(config::embedded_asset_table(), options_.missing)) {
  FeedFixture& feed = FeedFixture::instance();

  // A data folder of its own for each view: local storage starts empty.
  static int views = 0;
  // The counter grows across all views in the program, so each view gets its own identifier:
  // "page-test-1", then "page-test-2".
  const std::string identifier = "page-test-" + std::to_string(++views);
  context_ = platform::gtk::make_web_context(identifier, assets_, config::content_security_policy(),
                                             options_.motion);
  // Every https request goes to the feed stand-in through its proxy: nothing leaves 127.0.0.1.
  WebKitNetworkProxySettings* proxy =
      webkit_network_proxy_settings_new(feed.proxy_uri().c_str(), nullptr);
  webkit_website_data_manager_set_network_proxy_settings(
      webkit_web_context_get_website_data_manager(context_), WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
      proxy);
  webkit_network_proxy_settings_free(proxy);
  webkit_web_context_allow_tls_certificate_for_host(context_, feed.certificate(),
                                                    std::string(config::kDownloadHost).c_str());
  // WebKit needs the list to end with nullptr. The c_str pointers are only used during this call.
  if (!options_.engine_languages.empty()) {
    std::vector<const gchar*> langs;
    for (const std::string& l : options_.engine_languages) langs.push_back(l.c_str());
    langs.push_back(nullptr);
    webkit_web_context_set_preferred_languages(context_, langs.data());
  }
  // The callback captures this and runs inside the asset lookup of the held path.
  if (!options_.hold.empty() && options_.while_held)
    assets_->slow_down(options_.hold, [this] { options_.while_held(*this); });

  WebKitUserContentManager* scripts = webkit_user_content_manager_new();
  add_script(scripts, instrumentation_script());
  // Order matters: the virtual-time script reads window.__essai, which the instrumentation script
  // creates.
  if (options_.virtual_time) add_script(scripts, virtual_time_script());
  // The language file is written before the view exists, so it is in place from the first load.
  if (options_.langue) {
    set_language_file(*options_.langue);
    add_script(scripts, shell::desktop_init_script());
  }

  WebKitSettings* settings = platform::gtk::make_web_settings();
  // Console messages go to stdout, so page errors appear in the test log.
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  view_ =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                   "user-content-manager", scripts, "settings", settings, nullptr));
  g_object_unref(scripts);
  g_object_unref(settings);
  // 43/255 in each channel, fully opaque.
  GdkRGBA grey = {43 / 255.0, 43 / 255.0, 43 / 255.0, 1.0};
  webkit_web_view_set_background_color(view_, &grey);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window_), options_.width, options_.height);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show_all(window_);
}

// Destroying the window also destroys the view it holds. The context is released last.
PageView::~PageView() {
  gtk_widget_destroy(window_);
  g_object_unref(context_);
}

void PageView::load(std::string_view path) {
  // After recording a failure it throws, so the test stops before it acts on the document that was
  // shown before.
  if (open(asset_uri(path))) return;
  ADD_FAILURE() << "page did not load: " << path;
  throw std::runtime_error("page did not load: " + std::string(path));
}

bool PageView::open(const std::string& uri) {
  // Outcome lives on this stack frame. Both handlers are disconnected before returning, so no
  // later signal writes to it.
  struct Outcome {
    bool finished = false;
    bool failed = false;
  } outcome;
  auto on_load = +[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_FINISHED) static_cast<Outcome*>(data)->finished = true;
  };
  // Handled here: the engine's own error page would be a second load, whose end the next open()
  // would take for its own.
  auto on_failed = +[](WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) {
    static_cast<Outcome*>(data)->failed = true;
    return TRUE;
  };
  const gulong loaded = g_signal_connect(view_, "load-changed", G_CALLBACK(on_load), &outcome);
  const gulong failed = g_signal_connect(view_, "load-failed", G_CALLBACK(on_failed), &outcome);
  webkit_web_view_load_uri(view_, uri.c_str());
  // Only WEBKIT_LOAD_FINISHED ends the wait, so a failed load must still reach it; otherwise the
  // wait times out and the result is false.
  EXPECT_TRUE(spin_until([&] { return outcome.finished; })) << "no end of load: " << uri;
  g_signal_handler_disconnect(view_, loaded);
  g_signal_handler_disconnect(view_, failed);
  return outcome.finished && !outcome.failed;
}

nlohmann::json PageView::eval(std::string_view expression) {
  // The function wrapper turns the expression into a return value, and stringify turns that into
  // JSON text. For example, "1 + 1" gives "2", which is parsed back to 2.
  const std::string script =
      "JSON.stringify((function () { return (" + std::string(expression) + "); })())";
  auto e = evaluate(view_, script);
  if (!e) return nullptr;
  if (!e->ok) {
    ADD_FAILURE() << "page error " << e->error << " in: " << expression;
    return nullptr;
  }
  if (!e->is_string) return nullptr;  // JSON.stringify(undefined)
  return nlohmann::json::parse(*e->text);
}

bool PageView::run(std::string_view script) {
  auto e = evaluate(view_, std::string(script));
  return e && e->ok;
}

bool PageView::call_hook(std::string_view hook, std::string_view text) {
  const std::string h(hook);
  // The text is passed as a JSON string literal, so quotes and newlines reach the hook unchanged.
  // An absent hook makes the expression false, but the call still returns true as long as nothing
  // threw.
  return run("window." + h + " && window." + h + "(" + platform::json_string_literal(text) + ")");
}

bool PageView::wait_for(std::string_view expression, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // !! turns any truthy value into true, which stringify writes as the text "true". Errors, and
  // values that are not truthy, count as not yet.
  const std::string script = "!!(" + std::string(expression) + ")";
  for (;;) {
    auto e = evaluate(view_, "JSON.stringify(" + script + ")");
    if (e && e->ok && e->text == "true") return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Between two looks, the page gets the main loop to itself for a moment.
    spin_until([] { return false; }, std::chrono::milliseconds(40));
  }
}

void PageView::frames(int count) {
  // __essai.images exists only with virtual_time. Without it, eval records a page error.
  EXPECT_TRUE(options_.virtual_time);
  eval("__essai.images(" + std::to_string(count) + ")");
}

void PageView::advance(int milliseconds) {
  EXPECT_TRUE(options_.virtual_time);
  eval("__essai.avancer(" + std::to_string(milliseconds) + ")");
}

bool PageView::screenshot(const std::string& file) {
  return engine_test::save_snapshot(view_, file);
}

PageView::Picture PageView::picture() {
  Picture picture;
  cairo_surface_t* surface = engine_test::snapshot(view_);
  if (!surface) return picture;
  // Drawn onto an image of known layout, whatever kind of surface the engine gave.
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  // The clip extents of a new context give the surface's bounds. Painting at -x1, -y1 moves a
  // bounds origin that is not zero to the image's corner.
  cairo_t* measure = cairo_create(surface);
  cairo_clip_extents(measure, &x1, &y1, &x2, &y2);
  cairo_destroy(measure);
  picture.width = static_cast<int>(x2 - x1);
  picture.height = static_cast<int>(y2 - y1);
  cairo_surface_t* image =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, picture.width, picture.height);
  cairo_t* cr = cairo_create(image);
  cairo_set_source_surface(cr, surface, -x1, -y1);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(image);
  const unsigned char* data = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  // Each row is copied on its own because the stride can be wider than width * 4 bytes. ARGB32
  // pixels are native-endian 32-bit words, read as 0xAARRGGBB with premultiplied alpha.
  picture.pixels.reserve(static_cast<std::size_t>(picture.width) * picture.height);
  for (int y = 0; y < picture.height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
    picture.pixels.insert(picture.pixels.end(), row, row + picture.width);
  }
  // Both the temporary image and the engine's snapshot surface are destroyed here.
  cairo_surface_destroy(image);
  cairo_surface_destroy(surface);
  return picture;
}

}  // namespace pagetest
