#include "platform/gtk/main_thread.h"

#include <glib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/gtk/portable/work_queue.h"

namespace platform::gtk {

namespace {

// How long one turn of the loop may spend on queued work before input, drawing and the
// engine's own work get their turn.
constexpr auto kSliceBudget = std::chrono::milliseconds(4);
// Below input (G_PRIORITY_DEFAULT), the engine's dispatch (100) and drawing (GDK_PRIORITY_REDRAW):
// a slice runs when none of those is ready, so a long queue never holds them back.
constexpr gint kQueuePriority = G_PRIORITY_DEFAULT_IDLE;

std::atomic<bool> g_have_main{false};
std::thread::id g_main_id;

// One queue run by one idle source: GLib gives no order between separate sources, the queue
// keeps requests in the order they were made. Never destroyed: threads may post until _exit.
WorkQueue& queue() {
  static auto* q = new WorkQueue;
  return *q;
}

gboolean run_slice(gpointer) {
  const bool more =
      guarded("queued main-thread work", [] { return queue().run_slice(kSliceBudget); });
  return more ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

}  // namespace

void record_main_thread() {
  g_main_id = std::this_thread::get_id();
  g_have_main = true;
}

bool on_main_thread() { return g_have_main && std::this_thread::get_id() == g_main_id; }

bool post_to_main(std::function<void()> work) {
  switch (queue().push(std::move(work))) {
    case WorkQueue::Pushed::refused:
      return false;
    case WorkQueue::Pushed::queued:
      return true;
    case WorkQueue::Pushed::queued_needs_run:
      g_idle_add_full(kQueuePriority, run_slice, nullptr, nullptr);
      return true;
  }
  return false;
}

void stop_accepting_main_work() { queue().close(); }

}  // namespace platform::gtk
