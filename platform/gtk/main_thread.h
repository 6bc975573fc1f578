// Work handed to the GTK main loop from any thread, run there in call order, a few milliseconds
// at a time.
#pragma once

#include <functional>

namespace platform::gtk {

// Marks the calling thread as the one that runs the main loop.
void record_main_thread();
bool on_main_thread();

// Queues `work` to the default main context; never waits. False once the loop no longer takes
// requests.
bool post_to_main(std::function<void()> work);

// From now on post_to_main refuses work (the process is ending).
void stop_accepting_main_work();

// Runs a callback of the engine's: an exception escaping it is a broken invariant.
template <class F>
auto guarded(const char* where, F&& body) noexcept -> decltype(body());

}  // namespace platform::gtk

#include <exception>
#include <string>

#include "platform/base/fatal.h"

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
