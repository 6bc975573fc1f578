// WebKit saves under the server's file name and fails when that name is taken; the layer picks
// the destination itself. The handler sees "started" once the destination is known (it may
// refuse the download or change the destination) and "finished" once, with the saved file on
// success. A download the handler refused is not reported again.
#include "platform/gtk/downloads.h"

#include <set>
#include <system_error>

#include "platform/gtk/gtk_app.h"
#include "platform/gtk/main_thread.h"
#include "platform/gtk/web_window.h"

namespace platform::gtk {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFallbackName = "download";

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

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* tracker = static_cast<Tracker*>(data);
  fs::path path =
      free_download_path(download_folder(), suggested ? suggested : "", [](const fs::path& p) {
        std::error_code ec;
        return reserved().count(p) > 0 || fs::exists(p, ec) || fs::is_symlink(p, ec);
      });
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

// The engine reports a body cut short (fewer bytes than Content-Length) as a success.
bool cut_short(WebKitDownload* download) {
  WebKitURIResponse* response = webkit_download_get_response(download);
  guint64 expected = response ? webkit_uri_response_get_content_length(response) : 0;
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

fs::path free_download_path(const fs::path& folder, const std::string& suggested,
                            const std::function<bool(const fs::path&)>& taken) {
  std::string name = fs::path(suggested).filename().string();
  if (name.empty() || name == "." || name == "..") name = kFallbackName;
  fs::path candidate = folder / name;
  if (!taken(candidate)) return candidate;
  // "facture.pdf" -> "facture" + ".pdf"; a leading dot is part of the name, not an extension.
  std::string stem = name, extension;
  if (auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) {
    stem = name.substr(0, dot);
    extension = name.substr(dot);
  }
  for (unsigned n = 1;; ++n) {
    candidate = folder / (stem + " (" + std::to_string(n) + ")" + extension);
    if (!taken(candidate)) return candidate;
  }
}

}  // namespace platform::gtk
