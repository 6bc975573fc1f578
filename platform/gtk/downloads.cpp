// WebKit saves under the server's file name and fails when that name is taken; the layer picks
// the destination itself. The handler sees "started" once the destination is known (it may
// refuse the download or change the destination) and "finished" once, with the saved file on
// success. A download the handler refused is not reported again.
#include "platform/gtk/downloads.h"

#include <libsoup/soup.h>
#include <unistd.h>

#include <set>
#include <system_error>

#include "platform/gtk/gtk_app.h"
#include "platform/gtk/main_thread.h"
#include "platform/gtk/portable/download_name.h"
#include "platform/gtk/web_window.h"

namespace platform::gtk {

namespace fs = std::filesystem;

namespace {

// WebKit writes into "<destination>.wkdownload" and renames it when done: names leave room.
constexpr std::string_view kEngineTemporarySuffix = ".wkdownload";
constexpr long kNameMaxBytes = 255;

// Destinations chosen for downloads still running: two downloads never get the same name.
std::set<fs::path>& reserved() {
  static std::set<fs::path> paths;
  return paths;
}

struct Tracker {
  std::weak_ptr<WebWindow> window;
  std::string url;
  fs::path destination;
  bool refused = false;
  bool failed = false;
};

std::string download_url(WebKitDownload* download) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return uri ? uri : "";
}

// Hands the event to the window's handler; true when the download may go on.
bool report(Tracker& tracker, DownloadEvent& event) {
  auto window = tracker.window.lock();
  if (!window || !window->alive() || !window->desc().on_download) return true;
  return guarded("download handler", [&] { return window->desc().on_download(*window, event); });
}

// The longest file name the download folder takes for a destination.
std::size_t name_limit(const fs::path& folder) {
  long max = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  if (max <= 0 || max > kNameMaxBytes) max = kNameMaxBytes;
  const auto bytes = static_cast<std::size_t>(max);
  return bytes > kEngineTemporarySuffix.size() ? bytes - kEngineTemporarySuffix.size() : 0;
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* tracker = static_cast<Tracker*>(data);
  const fs::path folder = download_folder();
  fs::path path = free_download_path(
      folder, suggested ? suggested : "",
      [](const fs::path& p) {
        std::error_code ec;
        return reserved().count(p) > 0 || fs::exists(p, ec) || fs::is_symlink(p, ec);
      },
      name_limit(folder));
  DownloadEvent event{DownloadEvent::Kind::started, tracker->url, path, false};
  if (!report(*tracker, event)) {
    tracker->refused = true;
    webkit_download_cancel(download);
    return TRUE;
  }
  if (event.path && !event.path->empty()) path = *event.path;
  tracker->destination = path;
  reserved().insert(path);
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, path.c_str());
  return TRUE;
}

void on_failed(WebKitDownload*, GError*, gpointer data) {
  static_cast<Tracker*>(data)->failed = true;
}

// A body short of its Content-Length on a connection announced to close is read to the end of
// the connection and reported as a success. Only a response without a content coding can be
// checked: its Content-Length counts the bytes saved. With a coding it counts encoded bytes
// while the download counts decoded ones, so only the engine's own failure tells.
bool cut_short(WebKitDownload* download) {
  WebKitURIResponse* response = webkit_download_get_response(download);
  if (!response) return false;
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  const char* coding =
      headers ? soup_message_headers_get_one(headers, "Content-Encoding") : nullptr;
  if (coding && *coding && g_ascii_strcasecmp(coding, "identity") != 0) return false;
  guint64 expected = webkit_uri_response_get_content_length(response);
  return expected > 0 && webkit_download_get_received_data_length(download) < expected;
}

void on_finished(WebKitDownload* download, gpointer data) {
  auto* tracker = static_cast<Tracker*>(data);
  if (!tracker->failed && cut_short(download)) {
    tracker->failed = true;
    std::error_code ec;
    if (!tracker->destination.empty()) fs::remove(tracker->destination, ec);
  }
  if (!tracker->destination.empty()) reserved().erase(tracker->destination);
  if (!tracker->refused) {
    DownloadEvent event{DownloadEvent::Kind::finished, tracker->url, std::nullopt,
                        !tracker->failed};
    if (!tracker->failed) {
      const char* dest = webkit_download_get_destination(download);
      if (dest && g_str_has_prefix(dest, "file://")) {
        if (gchar* file = g_filename_from_uri(dest, nullptr, nullptr)) {
          event.path = fs::path(file);
          g_free(file);
        }
      } else if (dest && *dest) {
        event.path = fs::path(dest);
      }
    }
    report(*tracker, event);
  }
  g_signal_handlers_disconnect_by_data(download, tracker);
  delete tracker;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  guarded("download start", [&] {
    auto* app = static_cast<GtkApp*>(data);
    auto* tracker = new Tracker;
    tracker->url = download_url(download);
    if (WebKitWebView* view = webkit_download_get_web_view(download))
      tracker->window = app->window_for_view(view);
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), tracker);
    g_signal_connect(download, "failed", G_CALLBACK(on_failed), tracker);
    g_signal_connect(download, "finished", G_CALLBACK(on_finished), tracker);
  });
}

}  // namespace

void connect_downloads(GtkApp& app, WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), &app);
}

fs::path download_folder() {
  std::error_code ec;
  if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
      dir && fs::is_directory(dir, ec))
    return dir;
  return g_get_home_dir();
}

}  // namespace platform::gtk
