// Threads for tasks: detached tasks, and blocking work whose result is awaited.
// Each task runs on a thread of its own; a thread that cannot start ends the process.
#pragma once

#include <functional>
#include <future>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/base/fatal.h"

namespace platform {

// Starts `body` on a new detached thread with the default stack size.
// `failure` is the message written, with the system's error, when no thread can be started.
inline void spawn_detached(std::function<void()> body,
                           std::string_view failure = "failed to spawn thread") {
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error& error) {
    fatal(std::string(failure) + ": " + error.code().message());
  }
}

// Runs `work` on a thread of the blocking pool; the future carries its result.
// A future whose work threw reports it through get(); callers treat that as "no result".
template <class F>
auto spawn_blocking(F&& work) -> std::future<decltype(work())> {
  using R = decltype(work());
  auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(work));
  auto future = task->get_future();
  spawn_detached([task] { (*task)(); });
  return future;
}

// Starts `body` on a thread with an explicit stack size and waits for it to end.
// Reports false when the thread could not be started.
bool run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> body,
                              std::string* error);

}  // namespace platform
