#include "bench/support/x_ping_probe.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <poll.h>

#include <algorithm>
#include <map>
#include <mutex>

namespace bench {

namespace {

constexpr auto kPause = std::chrono::milliseconds(5);
// Only a window that never answers reaches it.
constexpr auto kGiveUp = std::chrono::minutes(2);

// Serials go on across probes, so that an arrival is never taken for another probe's ping.
std::atomic<long> g_serial{0};
std::mutex g_seen_mutex;
std::map<long, PingProbe::Clock::time_point> g_seen;

// The toolkit's own filter takes the ping before any filter of ours, so a marker message sent
// just before it stands in for it: X delivers a client's events in the order it sent them.
constexpr char kMarker[] = "OMB_BENCH_PING_MARKER";

GdkFilterReturn note_ping(GdkXEvent* native, GdkEvent*, gpointer) {
  const auto* event = static_cast<const XEvent*>(native);
  static const Atom marker = gdk_x11_get_xatom_by_name(kMarker);
  if (event->type == ClientMessage && event->xclient.message_type == marker) {
    std::lock_guard<std::mutex> lock(g_seen_mutex);
    g_seen[event->xclient.data.l[1]] = PingProbe::Clock::now();
  }
  return GDK_FILTER_CONTINUE;
}

PingProbe::Clock::time_point take_seen(long serial) {
  std::lock_guard<std::mutex> lock(g_seen_mutex);
  auto it = g_seen.find(serial);
  if (it == g_seen.end()) return {};
  const auto seen = it->second;
  g_seen.erase(it);
  return seen;
}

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

void PingProbe::watch_toolkit() { gdk_window_add_filter(nullptr, note_ping, nullptr); }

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
  const Atom marker = XInternAtom(display, kMarker, False);
  while (!stopping_) {
    const long serial = ++g_serial;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window_;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(ping);
    event.xclient.data.l[1] = serial;
    event.xclient.data.l[2] = static_cast<long>(window_);
    XEvent before = event;
    before.xclient.message_type = marker;
    const auto sent = Clock::now();
    XSendEvent(display, window_, False, NoEventMask, &before);
    XSendEvent(display, window_, False, NoEventMask, &event);
    XFlush(display);
    if (wait_for_answer(display, protocols, ping, serial, sent + kGiveUp)) {
      const auto answer = Clock::now() - sent;
      const auto seen = take_seen(serial);
      if (answer > figures_.longest) {
        figures_.longest = answer;
        figures_.longest_until_seen = seen == Clock::time_point{} ? answer : seen - sent;
      }
      ++figures_.answered;
    } else {
      ++figures_.unanswered;
    }
    std::this_thread::sleep_for(kPause);
  }
  XCloseDisplay(display);
}

}  // namespace bench
