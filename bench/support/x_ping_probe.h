// Window-manager pings (_NET_WM_PING) sent to a toplevel from a thread with an X connection of
// its own, timed until the toolkit's answer reaches the root window. The toolkit answers from its
// event source on the main loop, so the answer time is how long input waits there; the probe
// itself never waits on that loop. The slowest answer is split at the moment the toolkit's event
// handling reached the ping, which tells the X server's and the system's share from the rest.
#pragma once

#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace bench {

// The X window of a realized widget's toplevel.
unsigned long x_window_of(GtkWidget* widget);

class PingProbe {
 public:
  using Clock = std::chrono::steady_clock;
  struct Figures {
    Clock::duration longest{};
    Clock::duration longest_until_seen{};  // of the slowest ping: until the toolkit saw it
    int answered = 0;
    int unanswered = 0;
  };

  explicit PingProbe(unsigned long window) : window_(window) {}
  ~PingProbe() { stop(); }
  PingProbe(const PingProbe&) = delete;
  PingProbe& operator=(const PingProbe&) = delete;

  // Main thread, once: notes when the toolkit's event handling sees each ping.
  static void watch_toolkit();

  void start();
  // Sends no further ping, waits for the answer to the one in flight and returns the figures.
  Figures stop();

 private:
  void run();

  unsigned long window_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  Figures figures_;
};

}  // namespace bench
