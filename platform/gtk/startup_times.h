// Start-up figures for comparison with the bench program: with OMBELUNE_STARTUP_TIMES=1 the
// first window prints, on stderr, the milliseconds from process start to its being mapped and
// to its first page having loaded.
#pragma once

#include <webkit2/webkit2.h>

namespace platform::gtk {

// Milliseconds since the kernel started this process (/proc/self/stat, 10 ms resolution).
double ms_since_process_start();

// Watches the first window only; later calls do nothing.
void watch_startup_times(GtkWidget* window, WebKitWebView* view);

}  // namespace platform::gtk
