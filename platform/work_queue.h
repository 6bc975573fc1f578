// Work handed to one consumer thread (the main loop) from any thread: run in call order, exactly
// once, a slice at a time so that the consumer's other duties go on between slices. A producer
// that may wait can ask to be held back while the backlog is long; pushing itself never waits.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace platform {

class WorkQueue {
 public:
  using Work = std::function<void()>;
  using Clock = std::chrono::steady_clock;

  // A producer is held back once the backlog reaches `bound`, until it has fallen to half.
  explicit WorkQueue(std::size_t bound);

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

  // Blocks while the backlog is at the bound, until it has fallen to half the bound or the queue
  // is closed. Never call it from the consumer thread.
  void wait_for_room();
  // How many producers wait_for_room holds back now.
  std::size_t waiting() const;

  // Work that queued items handed on elsewhere and that has not finished yet (evaluations the
  // engine has not answered): it counts toward the backlog like queued work.
  void add_outstanding();
  void finish_outstanding();

  // Refuses further work and releases every waiting producer. Work already queued still runs.
  void close();
  bool accepting() const;

 private:
  std::size_t backlog_locked() const { return queue_.size() + outstanding_; }
  void release_waiters_locked();

  const std::size_t bound_;
  mutable std::mutex mutex_;
  std::condition_variable room_;
  std::deque<Work> queue_;
  std::size_t outstanding_ = 0;
  std::size_t waiting_ = 0;
  bool run_due_ = false;
  bool accepting_ = true;
};

}  // namespace platform
