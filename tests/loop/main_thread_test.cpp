// The main thread's queue on a real GLib main loop; no display needed.
#include "platform/gtk/main_thread.h"

#include <gdk/gdk.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using platform::gtk::post_to_main;

// Work that takes a while, so that a queue of it outlasts many turns of the loop.
void busy_for(std::chrono::microseconds duration) {
  // Spins instead of sleeping, so the loop thread stays busy and the next queued item cannot start
  // early.
  const auto end = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < end) {
  }
}

// Requires ran to be exactly 0, 1, ..., count-1: each item ran once, in posting order. An ASSERT
// here returns only from this helper.
void expect_in_order(const std::vector<int>& ran, int count, const char* what) {
  ASSERT_EQ(ran.size(), static_cast<std::size_t>(count)) << what;
  for (int i = 0; i < count; ++i) ASSERT_EQ(ran[i], i) << what;
}

class MainThread : public ::testing::Test {
 protected:
  void SetUp() override {
    // Marks the test thread as the main thread before anything is posted. The loop uses the
    // default context because it is given nullptr.
    platform::gtk::record_main_thread();
    loop_ = g_main_loop_new(nullptr, FALSE);
  }
  void TearDown() override { g_main_loop_unref(loop_); }
  void run_loop() { g_main_loop_run(loop_); }
  void quit_loop() { g_main_loop_quit(loop_); }

 private:
  GMainLoop* loop_ = nullptr;
};

// 2000 items at 50 µs each keep the queue busy for about 0.1 s. A 1 ms timer at each listed
// priority must fire at least once after the first item and before the last, which shows the queue
// yields to other sources between items.
TEST_F(MainThread, OtherSourcesRunBetweenQueuedItems) {
  struct Case {
    const char* name;
    gint priority;
  };
  const Case cases[] = {
      {"input events", GDK_PRIORITY_EVENTS},
      {"the engine's dispatch", G_PRIORITY_HIGH_IDLE},
      {"drawing", GDK_PRIORITY_REDRAW},
  };
  static constexpr int kItems = 2000;
  for (const auto& c : cases) {
    struct Watch {
      const std::vector<int>* ran;
      bool fired_between = false;
    };
    std::vector<int> ran;
    Watch watch{&ran};
    for (int i = 0; i < kItems; ++i) {
      ASSERT_TRUE(post_to_main([this, &ran, i] {
        busy_for(50us);
        ran.push_back(i);
        if (i == kItems - 1) quit_loop();
      }));
    }
    const guint timer = g_timeout_add_full(
        c.priority, 1,
        [](gpointer data) -> gboolean {
          auto* w = static_cast<Watch*>(data);
          // An empty list means the queue has not started, and a full list means it has finished;
          // only a tick strictly between the two counts.
          if (!w->ran->empty() && w->ran->size() < kItems) w->fired_between = true;
          return G_SOURCE_CONTINUE;
        },
        &watch, nullptr);
    run_loop();
    // The timer holds a pointer to this iteration's watch, so it must be removed before watch goes
    // out of scope.
    g_source_remove(timer);
    expect_in_order(ran, kItems, c.name);
    EXPECT_TRUE(watch.fired_between) << c.name << " waited for the whole queue";
  }
}

TEST_F(MainThread, ItemsPostedFromAnotherThreadRunOnceInOrder) {
  // 20000 items at 20 µs each are posted from a second thread while the loop is already running
  // them, so the queue is filled and drained at the same time.
  static constexpr int kItems = 20000;
  std::vector<int> ran;  // main thread only
  std::thread producer([&] {
    for (int i = 0; i < kItems; ++i) {
      // Items outlast their posting: the loop runs them while the producer still posts.
      ASSERT_TRUE(post_to_main([this, &ran, i] {
        busy_for(20us);
        ran.push_back(i);
        if (i == kItems - 1) quit_loop();
      }));
    }
  });
  run_loop();
  // ran is read only after join, so the producer has finished posting before the order is checked.
  producer.join();
  expect_in_order(ran, kItems, "items");
}

TEST(MainThreadEnd, StoppingRefusesFurtherWork) {
  // The threadsafe style re-runs the test binary for the child, so the GLib state recorded in the
  // parent does not carry over.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        platform::gtk::record_main_thread();
        platform::gtk::stop_accepting_main_work();
        std::exit(post_to_main([] {}) ? 2 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
