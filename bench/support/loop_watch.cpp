/*
 * Times the default main loop with two hooks: repeating 1 ms timers that measure the gap since
 * their own previous tick, and a replacement poll function that measures each turn from the end of
 * one poll to the start of the next. Both keep their largest figures under the current stretch and
 * record nothing in stretch 0 or once stopped. finish arms a stop that a tick completes on the
 * main thread.
 */
#include "bench/support/loop_watch.h"

#include <sys/resource.h>

#include <algorithm>
#include <ctime>

namespace bench {

namespace {

LoopWatch* g_watch = nullptr;  // for the poll function, which takes no data

}  // namespace

LoopWatch::Mark LoopWatch::Mark::now() {
  Mark mark;
  mark.wall = Clock::now();
  timespec cpu{};
  // Processor time and switch counts are the calling thread's alone, so marks taken in loop
  // callbacks describe the main thread.
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
  mark.cpu = std::chrono::seconds(cpu.tv_sec) + std::chrono::nanoseconds(cpu.tv_nsec);
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  mark.voluntary = usage.ru_nvcsw;
  mark.involuntary = usage.ru_nivcsw;
  return mark;
}

LoopWatch::Gap LoopWatch::Mark::until(const Mark& later) const {
  return Gap{later.wall - wall, later.cpu - cpu, later.voluntary - voluntary,
             later.involuntary - involuntary};
}

LoopWatch::LoopWatch(std::vector<gint> tick_priorities) {
  g_watch = this;
  timers_.resize(tick_priorities.size());
  for (std::size_t i = 0; i < timers_.size(); ++i) {
    timers_[i].watch = this;
    g_timeout_add_full(tick_priorities[i], 1, tick, &timers_[i], nullptr);
  }
  glib_poll_ = g_main_context_get_poll_func(nullptr);
  g_main_context_set_poll_func(nullptr, timed_poll);
}

void LoopWatch::finish(std::function<void()> then) {
  then_ = std::move(then);
  finishing_ = true;
}

gboolean LoopWatch::tick(gpointer data) {
  auto& timer = *static_cast<Timer*>(data);
  LoopWatch& watch = *timer.watch;
  const Mark now = Mark::now();
  const int stretch = watch.stretch_;
  if (stretch > 0 && !watch.stopped_) {
    const Gap gap = timer.last.until(now);
    if (gap.longest > timer.gaps[stretch].longest) timer.gaps[stretch] = gap;
  }
  // Updated even while not measuring, so each gap spans exactly one tick interval.
  timer.last = now;
  if (watch.finishing_ && !watch.stopped_) {
    timer.ticked_since_finish = true;
    if (std::all_of(watch.timers_.begin(), watch.timers_.end(),
                    [](const Timer& t) { return t.ticked_since_finish; })) {
      // Set before the callback so nothing more is recorded while the figures are read.
      watch.stopped_ = true;
      watch.then_();
    }
  }
  return G_SOURCE_CONTINUE;
}

gint LoopWatch::timed_poll(GPollFD* fds, guint count, gint timeout) {
  LoopWatch& watch = *g_watch;
  // The span ends before the wait, so time blocked in poll never counts as a stall.
  watch.record_turn(watch.polled_.until(Mark::now()));
  const gint ready = watch.glib_poll_(fds, count, timeout);
  watch.polled_ = Mark::now();
  return ready;
}

void LoopWatch::record_turn(const Gap& turn) {
  const int stretch = stretch_;
  if (stretch == 0 || stopped_) return;
  if (turn.longest > turns_[stretch].longest) turns_[stretch] = turn;
  // Kept apart from the longest turn, which may be mostly preemption rather than work.
  if (turn.busy > busiest_[stretch].busy) busiest_[stretch] = turn;
}

}  // namespace bench
