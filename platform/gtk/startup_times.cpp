/*
 * Prints on stderr, once per process, how many milliseconds after process start the first window
 * watched through report_startup_times is mapped and its first page has finished loading.
 */
#include "platform/startup_times.h"

#include <unistd.h>

#include <cstdio>

#include "platform/gtk/web_window.h"
#include "platform/os/process_age.h"

namespace platform {

namespace {

// Only its address matters: passing it as handler data lets each handler remove just the handlers
// added here with disconnect-by-data, without keeping handler ids.
int g_marker;  // user data that tells these handlers apart from everyone else's

// Milliseconds since the kernel started this process (/proc/self/stat, 10 ms resolution).
double ms_since_process_start() { return ms_since_start(getpid()); }

void watch_first_window(GtkWidget* window, WebKitWebView* view) {
  // The watcher is called for every new window; this function-local flag lets only the first one
  // get handlers.
  static bool watched = false;
  if (watched) return;
  watched = true;
  g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer) {
                     std::fprintf(stderr, "startup: window mapped after %.0f ms\n",
                                  ms_since_process_start());
                     // Disconnecting on the first map keeps a later unmap and map from printing
                     // again; returning FALSE lets other map-event handlers run.
                     g_signal_handlers_disconnect_by_data(w, &g_marker);
                     return FALSE;
                   }),
                   &g_marker);
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent e, gpointer) {
                     // Started, redirected and committed events pass silently; only the finished
                     // one reports and disconnects.
                     if (e != WEBKIT_LOAD_FINISHED) return;
                     std::fprintf(stderr, "startup: first page loaded after %.0f ms\n",
                                  ms_since_process_start());
                     g_signal_handlers_disconnect_by_data(v, &g_marker);
                   }),
                   &g_marker);
}

}  // namespace

void report_startup_times() { gtk::watch_new_windows(watch_first_window); }

}  // namespace platform
