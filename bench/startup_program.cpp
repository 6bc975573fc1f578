// Start-up of a bare GTK + WebKitGTK window (no layer): a 920 x 580 window on a small page of a
// custom scheme. Prints the milliseconds from process start to the window being mapped and to
// the first page having loaded, in the format the program prints with OMBELUNE_STARTUP_TIMES=1,
// then exits.
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

const char kPage[] =
    "<!doctype html><html><head><meta charset='utf-8'><title>demarrage</title>"
    "<style>body{background:#2b2b2b;color:#eee;font:16px sans-serif;display:grid;"
    "place-items:center;height:100vh;margin:0}</style></head>"
    "<body><main><h1>Ombelune Desktop</h1><p>Demarrage...</p></main></body></html>";

// Milliseconds since the kernel started this process (/proc/self/stat field 22).
double ms_since_process_start() {
  std::ifstream in("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  unsigned long long start_ticks = 0;
  for (int i = 3; i <= 22 && fields >> field; ++i)
    if (i == 22) start_ticks = std::strtoull(field.c_str(), nullptr, 10);
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return now.tv_sec * 1000.0 + now.tv_nsec / 1e6 -
         start_ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

int g_pending = 2;

void one_done() {
  if (--g_pending == 0) gtk_main_quit();
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, sizeof kPage - 1, nullptr);
  webkit_uri_scheme_request_finish(request, stream, sizeof kPage - 1, "text/html");
  g_object_unref(stream);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "ombelune", serve, nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 920, 580);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) {
                     static bool once = false;
                     if (!once) {
                       once = true;
                       std::printf("startup: window mapped after %.0f ms\n",
                                   ms_since_process_start());
                       one_done();
                     }
                     return FALSE;
                   }),
                   nullptr);
  g_signal_connect(
      view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer) {
        if (e != WEBKIT_LOAD_FINISHED) return;
        std::printf("startup: first page loaded after %.0f ms\n", ms_since_process_start());
        one_done();
      }),
      nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, "ombelune://localhost/index.html");
  gtk_main();
  std::fflush(stdout);
  _exit(0);
}
