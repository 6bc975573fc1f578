#include "bench/support/x_ping_probe.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <poll.h>

#include <algorithm>

namespace bench {

namespace {

constexpr auto kPause = std::chrono::milliseconds(5);
// Only a window that never answers reaches it.
constexpr auto kGiveUp = std::chrono::minutes(2);

bool wait_for_answer(Display* display, Atom protocols, Atom ping, long serial,
                     PingProbe::Clock::time_point deadline) {
  while (PingProbe::Clock::now() < deadline) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == ClientMessage && event.xclient.message_type == protocols &&
          event.xclient.data.l[0] == static_cast<long>(ping) && event.xclient.data.l[1] == serial)
        return true;
    }
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    poll(&fd, 1, 100);
  }
  return false;
}

}  // namespace

unsigned long x_window_of(GtkWidget* widget) {
  return gdk_x11_window_get_xid(gtk_widget_get_window(gtk_widget_get_toplevel(widget)));
}

void PingProbe::start() {
  thread_ = std::thread([this] { run(); });
}

PingProbe::Figures PingProbe::stop() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  return figures_;
}

void PingProbe::run() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  // The toolkit sends its answer to the root window, for the window manager.
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
  for (long serial = 1; !stopping_; ++serial) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window_;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(ping);
    event.xclient.data.l[1] = serial;
    event.xclient.data.l[2] = static_cast<long>(window_);
    const auto sent = Clock::now();
    XSendEvent(display, window_, False, NoEventMask, &event);
    XFlush(display);
    if (wait_for_answer(display, protocols, ping, serial, sent + kGiveUp)) {
      figures_.longest = std::max(figures_.longest, Clock::now() - sent);
      ++figures_.answered;
    } else {
      ++figures_.unanswered;
    }
    std::this_thread::sleep_for(kPause);
  }
  XCloseDisplay(display);
}

}  // namespace bench
