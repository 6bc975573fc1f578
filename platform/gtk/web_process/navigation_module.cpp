// The module that WebKit loads into each web process of the program: before a request of a
// window's main frame leaves, it asks the program, which asks the window's navigation handler;
// a blocked request is cancelled and the page stays. Why it is built this way, and the engine
// behaviours it relies on, are described at the top of platform/gtk/navigation.h.
#include <webkit2/webkit-web-extension.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/web_process/ui_channel.h"

namespace {

using platform::gtk::UiChannel;

UiChannel* g_channel = nullptr;
// A world of our own: the page cannot replace the functions that run in it.
WebKitScriptWorld* g_world = nullptr;

bool redirectable(const char* uri) {
  return uri && (std::strncmp(uri, "http:", 5) == 0 || std::strncmp(uri, "https:", 6) == 0);
}

// Addresses of http(s) requests, the only ones that redirect, newest last, at most `kept`.
class RecentAddresses {
 public:
  explicit RecentAddresses(std::size_t kept) : kept_(kept) {}
  bool holds(const char* uri) const {
    return uri && std::find(list_.begin(), list_.end(), uri) != list_.end();
  }
  void add(const char* uri) {
    if (!redirectable(uri)) return;
    list_.emplace_back(uri);
    if (list_.size() > kept_) list_.pop_front();
  }

 private:
  std::size_t kept_;
  std::deque<std::string> list_;
};

// The main-frame requests let out since the main frame last committed a document. The main
// frame has one load at a time, and a commit ends every load before it; until then any of them
// may still be waiting for its redirect, so none is forgotten, however many requests the page
// makes. Once `kKept` are held, the next is not recorded and the record is full: a hop then
// cannot be told from a hop of that request, whatever else the module saw.
class MainFrameLoads {
 public:
  static constexpr std::size_t kKept = 64;
  bool holds(const char* uri) const {
    return uri && std::find(list_.begin(), list_.end(), uri) != list_.end();
  }
  void add(const char* uri) {
    if (!redirectable(uri) || holds(uri)) return;
    if (list_.size() < kKept)
      list_.emplace_back(uri);
    else
      full_ = true;
  }
  bool full() const { return full_; }
  void committed() {
    list_.clear();
    full_ = false;
  }

 private:
  std::vector<std::string> list_;
  bool full_ = false;
};

// What the module knows of a page's requests, kept on the page: those of the main frame it has
// let out, and those it knows are not the main frame's. A redirect hop belongs to the request
// that redirected; main-frame requests are looked up first, so a page cannot hide one behind a
// fetch of the same address, nor make the module forget one by making many requests.
struct PageRecord {
  MainFrameLoads main_frame;
  RecentAddresses others{256};
};

PageRecord& record_of(WebKitWebPage* page) {
  static const char kKey[] = "ombelune-request-record";
  auto* record = static_cast<PageRecord*>(g_object_get_data(G_OBJECT(page), kKey));
  if (!record) {
    record = new PageRecord;
    g_object_set_data_full(G_OBJECT(page), kKey, record,
                           [](gpointer data) { delete static_cast<PageRecord*>(data); });
  }
  return *record;
}

enum class Kind { main_frame, other, unsure };

// Whether a request is the main resource of the main frame, at the first request and at each
// redirect. Nothing the page can change takes part: history writes change the page's URI at
// any time, also while a redirect is pending.
Kind classify(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse* redirected) {
  // Fetch metadata, where the engine sends it (https and loopback addresses), names the
  // destination, and only a top-level navigation is a "document". Pages cannot set it.
  if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request))
    if (const char* destination = soup_message_headers_get_one(headers, "Sec-Fetch-Dest"))
      return std::strcmp(destination, "document") == 0 ? Kind::main_frame : Kind::other;
  if (redirected) {
    // A hop (a server's redirect, a service worker's) of a request the module has seen; a hop
    // of one it has not seen cannot be told apart from the main frame's.
    const char* from = webkit_uri_response_get_uri(redirected);
    const PageRecord& record = record_of(page);
    if (record.main_frame.holds(from)) return Kind::main_frame;
    if (record.main_frame.full()) return Kind::unsure;
    return record.others.holds(from) ? Kind::other : Kind::unsure;
  }
  // A first request without metadata: the engine has just set the page's URI to the address
  // of the main frame's load it starts; frames and sub-resources leave it at the current
  // page's. A page that makes them equal only has the program asked once more.
  const char* page_uri = webkit_web_page_get_uri(page);
  const char* uri = webkit_uri_request_get_uri(request);
  return page_uri && uri && std::strcmp(page_uri, uri) == 0 ? Kind::main_frame : Kind::other;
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
  Kind kind = classify(page, request, redirected);
  const char* uri = webkit_uri_request_get_uri(request);
  if (kind == Kind::other) {
    record_of(page).others.add(uri);
    return FALSE;
  }
  std::optional<bool> allow;
  if (g_channel) allow = g_channel->ask(webkit_web_page_get_id(page), uri ? uri : "");
  if (allow == true) {
    record_of(page).main_frame.add(uri);  // an unsure hop let out may be the main frame's
    return FALSE;
  }
  if (!allow) {
    std::fprintf(stderr, "navigation module: no answer from the program, blocked %s\n",
                 uri ? uri : "");
    std::fflush(stderr);
  }
  stop_main_frame(page);
  return TRUE;  // the request is not sent
}

// A document has replaced the main frame's: every main-frame load before it is over.
void on_window_object_cleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) {
  if (webkit_frame_is_main_frame(frame)) record_of(page).main_frame.committed();
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), nullptr);
  // The engine tells a world of a new document in a frame only where that world already has a
  // window object: give ours one in the main frame before the first load.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  WebKitFrame* frame = webkit_web_page_get_main_frame(page);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (JSCContext* context =
          frame ? webkit_frame_get_js_context_for_script_world(frame, g_world) : nullptr)
    g_object_unref(context);
}

}  // namespace

// Settings from the program: the channel's socket path, its secret and the answer timeout in
// milliseconds. Without them every main-frame request is blocked.
extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, const GVariant* settings) {
  g_world = webkit_script_world_new();
  g_signal_connect(g_world, "window-object-cleared", G_CALLBACK(on_window_object_cleared), nullptr);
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
