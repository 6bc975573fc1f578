// The clock that the program's timed waits read (backend stop, backup wait, update delay).
// A test puts a clock of its own in place to see how long a wait lasts without living through it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace platform {

class WaitClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~WaitClock() = default;
  virtual time_point now() = 0;
  virtual void sleep_for(std::chrono::nanoseconds duration) = 0;
  // Waits on `cv` (with `lock` held) until `ready` holds or `deadline` passes; `ready`'s value.
  virtual bool wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                          time_point deadline, const std::function<bool()>& ready) = 0;
};

// The clock in place: the steady clock unless a test has put its own there.
WaitClock& wait_clock();
// Puts `clock` in place (nullptr: the steady clock) and returns the one it replaces.
WaitClock* set_wait_clock(WaitClock* clock);

}  // namespace platform
