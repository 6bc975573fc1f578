// A clock in which time passes only in the program's own waits: each sleep, and each wait that
// nothing ends early, moves it on to its end at once. A test reads how long the program waited
// as elapsed(), and may act at a moment of that time through on_advance.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>

#include "platform/base/wait_clock.h"

namespace fake {

class FakeClock final : public platform::WaitClock {
 public:
  using Duration = std::chrono::nanoseconds;

  FakeClock() : previous_(platform::set_wait_clock(this)) {}
  ~FakeClock() override { platform::set_wait_clock(previous_); }
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;

  time_point now() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return start_ + elapsed_;
  }
  void sleep_for(Duration duration) override { advance_to(now() + duration); }
  bool wait_until(std::condition_variable& /*cv*/, std::unique_lock<std::mutex>& lock,
                  time_point deadline, const std::function<bool()>& ready) override {
    if (ready()) return true;
    lock.unlock();
    advance_to(deadline);
    lock.lock();
    return ready();
  }

  Duration elapsed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return elapsed_;
  }

  // Runs after each advance, with the time elapsed then, on the thread that waited.
  std::function<void(Duration elapsed)> on_advance;

 private:
  void advance_to(time_point moment) {
    Duration now;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (moment > start_ + elapsed_) elapsed_ = moment - start_;
      now = elapsed_;
    }
    if (on_advance) on_advance(now);
  }

  std::mutex mutex_;
  const time_point start_ = std::chrono::steady_clock::now();
  Duration elapsed_{0};
  platform::WaitClock* previous_;
};

}  // namespace fake
