// Work handed to the GTK main loop from any thread, run there in call order, a few milliseconds
// at a time.
#pragma once

#include <cstddef>
#include <functional>

namespace platform::gtk {

// Marks the calling thread as the one that runs the main loop.
void record_main_thread();
bool on_main_thread();

// Queues `work` to the default main context; never waits. False once the loop no longer takes
// requests.
bool post_to_main(std::function<void()> work);

// Queued items plus evaluations the engine has not answered, beyond which wait_for_main_room
// holds its caller back until half of them are done. Large enough that a flood wakes the
// waiting thread rarely, small enough to keep the engine's pending work to a few megabytes.
inline constexpr std::size_t kMainBacklogBound = 4096;

// Holds the calling thread back while the main thread's backlog is at the bound, until it has
// worked off half of it. Returns at once on the main thread and once the loop no longer takes
// work.
void wait_for_main_room();

// Work the main thread handed on (an evaluation sent to the engine) counts toward the backlog
// from begin to end.
void begin_main_outstanding();
void end_main_outstanding();

// From now on post_to_main refuses work (the process is ending); waiting threads go on.
void stop_accepting_main_work();
bool main_work_accepted();

// Runs a callback of the engine's: an exception escaping it is a broken invariant.
template <class F>
auto guarded(const char* where, F&& body) noexcept -> decltype(body());

}  // namespace platform::gtk

#include <exception>
#include <string>

#include "platform/fatal.h"

namespace platform::gtk {

template <class F>
auto guarded(const char* where, F&& body) noexcept -> decltype(body()) {
  try {
    return body();
  } catch (const std::exception& e) {
    fatal(std::string("uncaught exception in ") + where + ": " + e.what());
  } catch (...) {
    fatal(std::string("uncaught exception in ") + where);
  }
}

}  // namespace platform::gtk
