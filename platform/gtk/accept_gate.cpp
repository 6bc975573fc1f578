/*
 * Runs the owner's on_ready from up to two GLib sources: a watch on the listening socket while
 * under the cap and not stopped, and a 250 ms timer after descriptors ran out. accept() first
 * drops any timer, then either counts a new connection or leaves the right source in place.
 * ended() uncounts and watches again unless a timer is pending.
 */
#include "platform/gtk/accept_gate.h"

#include <glib-unix.h>
#include <sys/socket.h>

#include <cerrno>

namespace platform::gtk {

namespace {
// How long to wait before trying again once the process ran out of descriptors.
constexpr guint kRetryMs = 250;

gboolean call(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  // Both sources stay attached until watch()/unwatch() or drop_retry() destroy them; the timer
  // keeps firing until the next accept() drops it.
  return G_SOURCE_CONTINUE;  // the gate removes its sources itself
}
gboolean call_fd(gint, GIOCondition, gpointer data) { return call(data); }
}  // namespace

AcceptGate::AcceptGate(int listen_fd, std::size_t cap, gint priority,
                       std::function<void()> on_ready)
    : fd_(listen_fd), cap_(cap), priority_(priority), on_ready_(std::move(on_ready)) {
  watch();
}

AcceptGate::~AcceptGate() { stop(); }

void AcceptGate::watch() {
  if (watch_ || stopped_) return;
  watch_ = g_unix_fd_source_new(fd_, G_IO_IN);
  g_source_set_priority(watch_, priority_);
  // on_ready_ is passed by address with no destroy notify, so the sources must be gone before the
  // gate is. The destructor's stop() removes them.
  g_source_set_callback(watch_, G_SOURCE_FUNC(call_fd), &on_ready_, nullptr);
  g_source_attach(watch_, nullptr);
}

void AcceptGate::unwatch() {
  if (!watch_) return;
  g_source_destroy(watch_);
  g_source_unref(watch_);
  watch_ = nullptr;
}

void AcceptGate::drop_retry() {
  if (!retry_) return;
  g_source_destroy(retry_);
  g_source_unref(retry_);
  retry_ = nullptr;
}

int AcceptGate::accept() {
  if (stopped_) return -1;
  drop_retry();
  // At the cap the socket is unwatched rather than left ready, so the loop does not wake for it;
  // ended() restores the watch.
  if (counted_ >= cap_) {
    unwatch();
    return -1;
  }
  for (;;) {
    int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) {
      ++counted_;
      watch();
      return fd;
    }
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      watch();
      return -1;
    }
    // EMFILE, ENFILE, ENOBUFS, ENOMEM: the peer stays queued; try again in a moment.
    unwatch();
    retry_ = g_timeout_source_new(kRetryMs);
    g_source_set_priority(retry_, priority_);
    g_source_set_callback(retry_, call, &on_ready_, nullptr);
    g_source_attach(retry_, nullptr);
    return -1;
  }
}

void AcceptGate::ended() {
  // An ended() with nothing counted leaves the count at zero rather than wrapping it.
  if (counted_ > 0) --counted_;
  if (!retry_ && counted_ < cap_) watch();
}

void AcceptGate::stop() {
  stopped_ = true;
  unwatch();
  drop_retry();
}

}  // namespace platform::gtk
