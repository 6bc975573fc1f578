#include "platform/gtk/startup_times.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/os/process_age.h"

namespace platform::gtk {

double ms_since_process_start() { return ms_since_start(getpid()); }

namespace {
int g_marker;  // user data that tells these handlers apart from everyone else's
}

void watch_startup_times(GtkWidget* window, WebKitWebView* view) {
  static bool watched = false;
  if (watched) return;
  watched = true;
  const char* flag = std::getenv("OMBELUNE_STARTUP_TIMES");
  if (!flag || std::strcmp(flag, "1") != 0) return;
  g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer) {
                     std::fprintf(stderr, "startup: window mapped after %.0f ms\n",
                                  ms_since_process_start());
                     g_signal_handlers_disconnect_by_data(w, &g_marker);
                     return FALSE;
                   }),
                   &g_marker);
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent e, gpointer) {
                     if (e != WEBKIT_LOAD_FINISHED) return;
                     std::fprintf(stderr, "startup: first page loaded after %.0f ms\n",
                                  ms_since_process_start());
                     g_signal_handlers_disconnect_by_data(v, &g_marker);
                   }),
                   &g_marker);
}

}  // namespace platform::gtk
