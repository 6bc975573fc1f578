#include "platform/gtk/startup_times.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

namespace platform::gtk {

double ms_since_process_start() {
  std::ifstream in("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Fields after the command name, which ends at the last ')': state is field 3, starttime 22.
  auto close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  unsigned long long start_ticks = 0;
  for (int i = 3; i <= 22 && fields >> field; ++i)
    if (i == 22) start_ticks = std::strtoull(field.c_str(), nullptr, 10);
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  double now_ms = now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
  return now_ms - start_ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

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
