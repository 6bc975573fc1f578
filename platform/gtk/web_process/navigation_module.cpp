// The module that WebKit loads into each web process of the program: before a request of a
// window's main frame leaves, it asks the program, which asks the window's navigation handler;
// a blocked request is cancelled and the page stays. Why it is built this way, and the engine
// behaviours it relies on, are described at the top of platform/gtk/navigation.h.
#include <webkit2/webkit-web-extension.h>

#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/gtk/web_process/ui_channel.h"

namespace {

using platform::gtk::UiChannel;

UiChannel* g_channel = nullptr;
// A world of our own: the page cannot replace the functions that run in it.
WebKitScriptWorld* g_world = nullptr;

// True for the main resource of the main frame, at the first request and at each redirect.
bool is_main_frame_request(WebKitWebPage* page, WebKitURIRequest* request,
                           WebKitURIResponse* redirected) {
  // Fetch metadata, where the engine sends it (https and loopback addresses), names the
  // destination, and only a top-level navigation is a "document". It also tells a frame or a
  // fetch of the very address the page last tried to open.
  if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request))
    if (const char* destination = soup_message_headers_get_one(headers, "Sec-Fetch-Dest"))
      return std::strcmp(destination, "document") == 0;
  // Elsewhere: once the main frame's load has started, the page's URI is the address being
  // loaded (or, at a redirect, the address that redirected); frames and sub-resources leave it
  // at the current page's.
  const char* page_uri = webkit_web_page_get_uri(page);
  const char* subject =
      redirected ? webkit_uri_response_get_uri(redirected) : webkit_uri_request_get_uri(request);
  return page_uri && subject && std::strcmp(page_uri, subject) == 0;
}

// Cancelling the request alone would commit an empty page; stopping the main frame's load
// first keeps the current document as it is (same history, scripts running).
void stop_main_frame(WebKitWebPage* page) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  WebKitFrame* frame = webkit_web_page_get_main_frame(page);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (!frame) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, g_world);
  if (!context) return;
  JSCValue* result = jsc_context_evaluate(context, "window.stop()", -1);
  if (result) g_object_unref(result);
  jsc_context_clear_exception(context);
  g_object_unref(context);
}

gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request,
                         WebKitURIResponse* redirected, gpointer) {
  if (!is_main_frame_request(page, request, redirected)) return FALSE;
  const char* uri = webkit_uri_request_get_uri(request);
  std::optional<bool> allow;
  if (g_channel) allow = g_channel->ask(webkit_web_page_get_id(page), uri ? uri : "");
  if (allow == true) return FALSE;
  if (!allow) {
    std::fprintf(stderr, "navigation module: no answer from the program, blocked %s\n",
                 uri ? uri : "");
    std::fflush(stderr);
  }
  stop_main_frame(page);
  return TRUE;  // the request is not sent
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), nullptr);
}

}  // namespace

// Settings from the program: the channel's socket path, its secret and the answer timeout in
// milliseconds. Without them every main-frame request is blocked.
extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, const GVariant* settings) {
  g_world = webkit_script_world_new();
  auto* variant = const_cast<GVariant*>(settings);
  if (variant && g_variant_is_of_type(variant, G_VARIANT_TYPE("(sst)"))) {
    const char* path = nullptr;
    const char* secret = nullptr;
    guint64 timeout_ms = 0;
    g_variant_get(variant, "(&s&st)", &path, &secret, &timeout_ms);
    g_channel = new UiChannel(path, secret, std::chrono::milliseconds(timeout_ms));
    if (!g_channel->connect())
      std::fprintf(stderr, "navigation module: cannot reach the program at %s\n", path);
  } else {
    std::fprintf(stderr, "navigation module: started without its settings\n");
  }
  std::fflush(stderr);
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
