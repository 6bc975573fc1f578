// Takes the connections of a listening socket from the main loop without ever spinning on it.
// The socket is watched only while fewer than `cap` of the connections it gave are counted
// (waiting for their peer to say who it is) and while descriptors are to be had: accept4
// failing with EMFILE leaves the socket ready, so a watched socket would run its source at
// every turn of the loop. Peers meanwhile wait in the kernel's queue; watching resumes when a
// counted connection ends, or a moment after running out of descriptors.
//
// Not thread-safe: the owner calls accept(), ended() and stop() under its own lock, and
// `on_ready` (run on the main loop when there may be connections) takes that lock too.
#pragma once

#include <glib.h>

#include <cstddef>
#include <functional>

namespace platform::gtk {

class AcceptGate {
 public:
  AcceptGate(int listen_fd, std::size_t cap, gint priority, std::function<void()> on_ready);
  ~AcceptGate();
  AcceptGate(const AcceptGate&) = delete;
  AcceptGate& operator=(const AcceptGate&) = delete;

  // The next connection (non-blocking, close-on-exec), counted until ended(); -1 when there is
  // none now, at the cap, or without descriptors.
  int accept();
  // A counted connection is closed, or no longer counts (its peer has said who it is).
  void ended();
  // Stops watching for good; the socket stays the owner's.
  void stop();

  std::size_t counted() const { return counted_; }

 private:
  void watch();
  void unwatch();
  void drop_retry();

  int fd_;
  std::size_t cap_;
  gint priority_;
  std::function<void()> on_ready_;
  std::size_t counted_ = 0;
  bool stopped_ = false;
  GSource* watch_ = nullptr;
  GSource* retry_ = nullptr;
};

}  // namespace platform::gtk
