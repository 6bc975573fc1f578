// The online update: the delayed feed check, and what it waits with.
#pragma once

#include <cstdint>
#include <future>

#include "backend/backend_control.h"
#include "platform/app.h"

namespace updates {

void delayed_update_check(platform::AppHandle app, backend::BackendControlRef control);
std::future<void> spawn_sleep(std::uint64_t seconds);
void sleep_seconds(std::uint64_t seconds);
void run_update_check(platform::AppHandle app, backend::BackendControlRef control);

}  // namespace updates
