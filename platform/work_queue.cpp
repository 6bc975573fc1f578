/*
 * Implements the bounded queue under one mutex. push records whether a run is due, and run_slice
 * pops items and runs each one outside the lock until the queue is empty or its deadline has
 * passed. wait_for_room parks producers on room_ until the backlog of queued plus outstanding
 * items falls to half the bound. Each pop and each finished outstanding item checks whether
 * waiting producers can be released.
 */
#include "platform/work_queue.h"

#include <utility>

namespace platform {

// Raised to at least 2 so that half the bound is nonzero: with bound 10, producers are held from a
// backlog of 10 until it falls to 5.
WorkQueue::WorkQueue(std::size_t bound) : bound_(bound < 2 ? 2 : bound) {}

WorkQueue::Pushed WorkQueue::push(Work work) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!accepting_) return Pushed::refused;
  queue_.push_back(std::move(work));
  if (run_due_) return Pushed::queued;
  run_due_ = true;
  return Pushed::queued_needs_run;
}

bool WorkQueue::run_slice(Clock::duration budget) {
  const auto deadline = Clock::now() + budget;
  for (;;) {
    Work work;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (queue_.empty()) {
        run_due_ = false;
        return false;
      }
      work = std::move(queue_.front());
      queue_.pop_front();
      release_waiters_locked();
    }
    // Runs outside the lock, so work may itself push without deadlock.
    work();
    if (Clock::now() < deadline) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    run_due_ = !queue_.empty();
    return run_due_;
  }
}

void WorkQueue::wait_for_room() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!accepting_ || backlog_locked() < bound_) return;
  ++waiting_;
  room_.wait(lock, [&] { return !accepting_ || backlog_locked() <= bound_ / 2; });
  --waiting_;
}

void WorkQueue::add_outstanding() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++outstanding_;
}

void WorkQueue::finish_outstanding() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (outstanding_ > 0) --outstanding_;
  release_waiters_locked();
}

void WorkQueue::close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    accepting_ = false;
  }
  room_.notify_all();
}

std::size_t WorkQueue::waiting() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return waiting_;
}

bool WorkQueue::accepting() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return accepting_;
}

// Waking at half the bound rather than at every item spares the consumer a wake-up per item.
void WorkQueue::release_waiters_locked() {
  if (waiting_ > 0 && backlog_locked() <= bound_ / 2) room_.notify_all();
}

}  // namespace platform
