// A bare GTK + WebKitGTK window (no layer, no backend) on the program's own startup page: the
// embedded files under the asset scheme with the same content-security policy, the same page
// global, window size and background colours, and the same renderer choice. The benchmarks
// compare the program with it; it runs until it is killed.
//
// usage: startup_program [SCRIPT]   SCRIPT is evaluated once the page has loaded (a hook call
// that puts the page in the state to measure, such as "fermeture('')"). With
// OMB_BENCH_PAGE_DIR set, the page's files come from that folder instead of the embedded table
// (an older version of the page, for a side-by-side comparison).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "config/app_context.h"
#include "config/asset_table.h"
#include "platform/assets.h"
#include "platform/gtk/renderer.h"
#include "shell/shell.h"

namespace {

const GdkRGBA kBackground{43 / 255.0, 43 / 255.0, 43 / 255.0, 1.0};

// Files of a folder, answered like the embedded table's.
class FolderAssets : public platform::AssetProvider {
 public:
  explicit FolderAssets(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::optional<std::vector<std::uint8_t>> get(std::string_view path) const override {
    std::ifstream in(folder_ / std::filesystem::path(path).relative_path(), std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> csp_script_hashes(std::string_view) const override { return {}; }

 private:
  std::filesystem::path folder_;
};

struct Source {
  config::EmbeddedAssetTable table = config::embedded_asset_table();
  std::unique_ptr<FolderAssets> folder;
  std::string policy = config::content_security_policy();
  const platform::AssetProvider& assets() const {
    return folder ? static_cast<const platform::AssetProvider&>(*folder) : table;
  }
};

void serve(WebKitURISchemeRequest* request, gpointer data) {
  auto* source = static_cast<Source*>(data);
  std::string path = webkit_uri_scheme_request_get_path(request);
  auto answer =
      platform::serve_asset(source->assets(), path, source->policy, platform::gtk::page_motion());
  if (!answer) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GBytes* bytes = g_bytes_new(answer->body.data(), answer->body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer->body.size()));
  webkit_uri_scheme_response_set_content_type(response, answer->content_type.c_str());
  if (answer->content_security_policy) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy",
                                answer->content_security_policy->c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
  }
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

int main(int argc, char** argv) {
  platform::gtk::choose_renderer_before_first_view();
  gtk_init(&argc, &argv);
  static std::string script = argc > 1 ? argv[1] : "";

  WebKitWebContext* context = webkit_web_context_new();
  std::string scheme(platform::kAssetScheme);
  auto* source = new Source;
  if (const char* folder = std::getenv("OMB_BENCH_PAGE_DIR"))
    source->folder = std::make_unique<FolderAssets>(folder);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, source, nullptr);
  WebKitSettings* settings = webkit_settings_new();
  platform::gtk::apply_renderer(settings);
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  WebKitUserScript* init = webkit_user_script_new(
      shell::desktop_init_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, init);
  webkit_user_script_unref(init);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 920, 580);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "window { background-color: #2b2b2b; }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings",
                                   settings, "user-content-manager", manager, nullptr));
  webkit_web_view_set_background_color(view, &kBackground);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent e, gpointer) {
                     if (e != WEBKIT_LOAD_FINISHED || script.empty()) return;
                     webkit_web_view_evaluate_javascript(v, script.c_str(), -1, nullptr, nullptr,
                                                         nullptr, nullptr, nullptr);
                   }),
                   nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(
      view, (scheme + "://" + std::string(platform::kAssetHost) + "/index.html").c_str());
  gtk_main();
  return 0;
}
