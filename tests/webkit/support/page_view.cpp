#include "support/page_view.h"

#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <cstdlib>

#include "config/app_context.h"
#include "platform/json.h"
#include "support/engine.h"
#include "support/page_feed.h"
#include "support/page_scripts.h"

namespace pagetest {
namespace {

constexpr int kEvalTimeoutMs = 10000;

using engine_test::Evaluation;

// Runs a script; nothing (and a test failure) when the page does not answer.
std::optional<Evaluation> evaluate(WebKitWebView* view, const std::string& script) {
  auto e = engine_test::evaluate(view, script, std::chrono::milliseconds(kEvalTimeoutMs));
  if (!e) ADD_FAILURE() << "no answer from the page to: " << script.substr(0, 200);
  return e;
}

void add_script(WebKitUserContentManager* manager, const std::string& source) {
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

}  // namespace

bool spin_until(const std::function<bool()>& done, int timeout_ms) {
  return engine_test::run_until(done, std::chrono::milliseconds(timeout_ms));
}

std::string artifacts_dir() { return engine_test::artifacts_folder(); }

PageView::PageView(PageOptions options) : options_(std::move(options)), assets_(options_.missing) {
  FeedFixture& feed = FeedFixture::instance();

  // Ephemeral storage: localStorage lives as long as this view's session.
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  // Every https request goes to the feed stand-in through its proxy: nothing leaves 127.0.0.1.
  WebKitNetworkProxySettings* proxy =
      webkit_network_proxy_settings_new(feed.proxy_uri().c_str(), nullptr);
  webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
                                                         proxy);
  webkit_network_proxy_settings_free(proxy);
  context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_allow_tls_certificate_for_host(context_, feed.certificate(),
                                                    std::string(config::kDownloadHost).c_str());
  if (!options_.engine_languages.empty()) {
    std::vector<const gchar*> langs;
    for (const std::string& l : options_.engine_languages) langs.push_back(l.c_str());
    langs.push_back(nullptr);
    webkit_web_context_set_preferred_languages(context_, langs.data());
  }
  webkit_web_context_register_uri_scheme(context_, std::string(platform::kAssetScheme).c_str(),
                                         &PageView::on_request, this, nullptr);

  WebKitUserContentManager* scripts = webkit_user_content_manager_new();
  add_script(scripts, instrumentation_script());
  if (options_.virtual_time) add_script(scripts, virtual_time_script());
  if (options_.langue) add_script(scripts, desktop_init_script_for(*options_.langue));

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                       "user-content-manager", scripts, nullptr));
  g_object_unref(scripts);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  GdkRGBA grey = {43 / 255.0, 43 / 255.0, 43 / 255.0, 1.0};
  webkit_web_view_set_background_color(view_, &grey);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window_), options_.width, options_.height);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show_all(window_);
}

PageView::~PageView() {
  release_held();
  gtk_widget_destroy(window_);
  g_object_unref(context_);
  // Let the engine settle its messages before the next view starts.
  spin_until([] { return false; }, 50);
}

void PageView::on_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<PageView*>(data);
  const std::string path = webkit_uri_scheme_request_get_path(request);
  self->requested_.push_back(path);
  if (!self->options_.hold.empty() && path == self->options_.hold) {
    g_object_ref(request);
    self->held_.push_back(request);
    self->options_.hold.clear();
    return;
  }
  self->answer(request);
}

void PageView::answer(WebKitURISchemeRequest* request) {
  const std::string path = webkit_uri_scheme_request_get_path(request);
  std::optional<platform::AssetResponse> file = serve_page_file(assets_, path);
  if (!file) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such file");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GBytes* bytes = g_bytes_new(file->body.data(), file->body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(file->body.size()));
  webkit_uri_scheme_response_set_content_type(response, file->content_type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (file->content_security_policy)
    soup_message_headers_append(headers, "Content-Security-Policy",
                                file->content_security_policy->c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void PageView::release_held() {
  std::vector<WebKitURISchemeRequest*> held;
  held.swap(held_);
  for (WebKitURISchemeRequest* request : held) {
    answer(request);
    g_object_unref(request);
  }
}

void PageView::load(std::string_view path) {
  bool finished = false;
  auto on_load = +[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(data) = true;
  };
  gulong handler = g_signal_connect(view_, "load-changed", G_CALLBACK(on_load), &finished);
  const std::string uri = std::string(platform::kAssetScheme) + "://" +
                          std::string(platform::kAssetHost) + std::string(path);
  webkit_web_view_load_uri(view_, uri.c_str());
  const std::string held_path = options_.hold;
  if (!held_path.empty()) {
    // Only the first request for that path is held.
    // The parser now waits for the held file; the document exists up to it.
    EXPECT_TRUE(spin_until([&] { return !held_.empty(); }, 15000))
        << "never asked for " << held_path;
    EXPECT_TRUE(wait_for("document.getElementById('version') !== null"));
  } else {
    EXPECT_TRUE(spin_until([&] { return finished; }, 20000)) << "page did not load";
  }
  g_signal_handler_disconnect(view_, handler);
}

nlohmann::json PageView::eval(std::string_view expression) {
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
  return run("window." + h + " && window." + h + "(" + platform::json_string_literal(text) + ")");
}

bool PageView::wait_for(std::string_view expression, int timeout_ms) {
  const gint64 deadline = g_get_monotonic_time() + gint64{timeout_ms} * 1000;
  const std::string script = "!!(" + std::string(expression) + ")";
  for (;;) {
    auto e = evaluate(view_, "JSON.stringify(" + script + ")");
    if (e && e->ok && e->text == "true") return true;
    if (g_get_monotonic_time() >= deadline) return false;
    spin_until([] { return false; }, 40);
  }
}

void PageView::frames(int count) {
  EXPECT_TRUE(options_.virtual_time);
  eval("__essai.images(" + std::to_string(count) + ")");
}

void PageView::advance(int milliseconds) {
  EXPECT_TRUE(options_.virtual_time);
  eval("__essai.avancer(" + std::to_string(milliseconds) + ")");
}

bool PageView::screenshot(const std::string& file) {
  struct Shot {
    bool done = false;
    cairo_surface_t* surface = nullptr;
  };
  auto* shot = new Shot;
  webkit_web_view_get_snapshot(
      view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        auto* s = static_cast<Shot*>(data);
        s->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
        s->done = true;
      },
      shot);
  if (!spin_until([shot] { return shot->done; }, kEvalTimeoutMs)) return false;
  bool ok = shot->surface &&
            cairo_surface_write_to_png(shot->surface, file.c_str()) == CAIRO_STATUS_SUCCESS;
  if (shot->surface) cairo_surface_destroy(shot->surface);
  delete shot;
  return ok;
}

}  // namespace pagetest
