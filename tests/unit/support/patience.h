// How long a unit test waits for what another thread or process does: far beyond what it takes
// on a slow and busy machine, so that only a fault reaches the limit.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace patience {

constexpr std::chrono::milliseconds kLimit = std::chrono::minutes(2);

// Looks at `condition` until it holds; false when `limit` passed first.
inline bool wait_until(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = kLimit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace patience
