#include "platform/gtk/main_thread.h"

#include <glib.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

namespace platform::gtk {

namespace {

std::atomic<bool> g_have_main{false};
std::thread::id g_main_id;
std::atomic<bool> g_accepting{true};

// One queue drained by one idle source: GLib gives no order between separate sources, the
// queue keeps requests in the order they were made.
std::mutex g_mutex;
std::deque<std::function<void()>> g_queue;
bool g_scheduled = false;

gboolean drain(gpointer) {
  for (;;) {
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      if (g_queue.empty()) {
        g_scheduled = false;
        return G_SOURCE_REMOVE;
      }
      batch.swap(g_queue);
    }
    for (auto& work : batch) guarded("queued main-thread work", [&] { work(); });
  }
}

}  // namespace

void record_main_thread() {
  g_main_id = std::this_thread::get_id();
  g_have_main = true;
}

bool on_main_thread() { return g_have_main && std::this_thread::get_id() == g_main_id; }

bool post_to_main(std::function<void()> work) {
  if (!g_accepting) return false;
  std::lock_guard<std::mutex> lock(g_mutex);
  g_queue.push_back(std::move(work));
  if (!g_scheduled) {
    g_scheduled = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, drain, nullptr, nullptr);
  }
  return true;
}

void stop_accepting_main_work() { g_accepting = false; }
bool main_work_accepted() { return g_accepting; }

}  // namespace platform::gtk
