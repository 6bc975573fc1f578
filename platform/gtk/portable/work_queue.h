// Work handed to one consumer thread (the main loop) from any thread: run in call order, exactly
// once, a slice at a time so that the consumer's other duties go on between slices. Pushing
// never waits.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>

namespace platform {

class WorkQueue {
 public:
  using Work = std::function<void()>;
  using Clock = std::chrono::steady_clock;

  enum class Pushed {
    refused,           // the queue is closed
    queued,            // a run is already due
    queued_needs_run,  // no run is due: the caller arranges one (run_slice)
  };
  Pushed push(Work work);

  // Runs queued work in order until the queue is empty or `budget` has passed; at least one item
  // when there is one. True when work remains: another run is due. False when the queue is
  // empty: the next push asks for a run again.
  bool run_slice(Clock::duration budget);

  // Refuses further work. Work already queued still runs.
  void close();

 private:
  std::mutex mutex_;
  std::deque<Work> queue_;
  bool run_due_ = false;
  bool accepting_ = true;
};

}  // namespace platform
