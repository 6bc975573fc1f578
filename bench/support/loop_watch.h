// Watches the default main loop from inside, over numbered stretches of a run (a quiet one, a
// busy one): the longest gap between the ticks of 1 ms timers at a few priorities, and the
// longest turn of the loop from one poll for input to the next. Each figure comes with how much
// of it the main thread spent running and how often it was switched out, which tells work of
// its own from a machine that gave its processor to someone else.
#pragma once

#include <glib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <vector>

namespace bench {

class LoopWatch {
 public:
  using Clock = std::chrono::steady_clock;
  struct Gap {
    Clock::duration longest{};
    Clock::duration busy{};  // the main thread's processor time within it
    long blocked = 0;        // voluntary context switches: waits for a lock, a reply, the disk
    long preempted = 0;      // involuntary ones: the processor went to another thread
  };
  static constexpr int kStretches = 4;  // stretch 0 is not measured

  // Main thread, before the loop runs; one per process (the poll function is process-wide).
  explicit LoopWatch(std::vector<gint> tick_priorities);
  LoopWatch(const LoopWatch&) = delete;
  LoopWatch& operator=(const LoopWatch&) = delete;

  // Any thread: from now on the figures go to `stretch`.
  void begin_stretch(int stretch) { stretch_ = stretch; }
  // Any thread: once every timer has ticked again, measuring stops and `then` runs on the main
  // thread; so the last gaps count too.
  void finish(std::function<void()> then);

  // After finish's `then` has run.
  const Gap& tick_gap(int stretch, std::size_t timer) const { return timers_[timer].gaps[stretch]; }
  const Gap& longest_turn(int stretch) const { return turns_[stretch]; }
  const Gap& busiest_turn(int stretch) const { return busiest_[stretch]; }

 private:
  struct Mark {
    Clock::time_point wall{};
    Clock::duration cpu{};
    long voluntary = 0, involuntary = 0;
    static Mark now();
    Gap until(const Mark& later) const;
  };
  struct Timer {
    LoopWatch* watch;
    Mark last;
    Gap gaps[kStretches];
    bool ticked_since_finish = false;
  };
  static gboolean tick(gpointer data);
  static gint timed_poll(GPollFD* fds, guint count, gint timeout);
  void record_turn(const Gap& turn);

  std::vector<Timer> timers_;
  Gap turns_[kStretches];
  Gap busiest_[kStretches];
  Mark polled_;
  std::atomic<int> stretch_{0};
  std::atomic<bool> finishing_{false};
  bool stopped_ = false;  // main thread
  std::function<void()> then_;
  GPollFunc glib_poll_ = nullptr;
};

}  // namespace bench
