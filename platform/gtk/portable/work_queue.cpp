/*
 * Keeps work in a mutex-guarded deque with a run_due_ flag, so that only a push finding no run due
 * asks its caller to schedule run_slice.
 */
#include "platform/gtk/portable/work_queue.h"

#include <utility>

namespace platform {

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
    }
    // Runs outside the lock, so work may push more without deadlocking; the deadline is checked
    // only afterwards, so one long item can overrun the budget.
    work();
    if (Clock::now() < deadline) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    run_due_ = !queue_.empty();
    return run_due_;
  }
}

void WorkQueue::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  accepting_ = false;
}

}  // namespace platform
