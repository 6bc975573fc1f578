/*
 * Holds the clock that timed waits read. The steady clock is the default, and a test can swap in
 * its own atomically; passing nullptr puts the steady clock back.
 */
#include "platform/base/wait_clock.h"

#include <atomic>
#include <thread>

namespace platform {

namespace {

class SteadyClock final : public WaitClock {
 public:
  time_point now() override { return std::chrono::steady_clock::now(); }
  void sleep_for(std::chrono::nanoseconds duration) override {
    std::this_thread::sleep_for(duration);
  }
  bool wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                  time_point deadline, const std::function<bool()>& ready) override {
    return cv.wait_until(lock, deadline, ready);
  }
};

SteadyClock steady;
std::atomic<WaitClock*> current{&steady};

}  // namespace

WaitClock& wait_clock() { return *current.load(); }

WaitClock* set_wait_clock(WaitClock* clock) {
  WaitClock* previous = current.exchange(clock ? clock : &steady);
  // The steady clock is reported as nullptr, so a test that puts back what it was given restores
  // the default.
  return previous == &steady ? nullptr : previous;
}

}  // namespace platform
