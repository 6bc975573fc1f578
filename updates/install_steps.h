// How every installation begins, the online update's and the announced installer's alike.
#pragma once

#include <future>

#include "backend/backend_control.h"
#include "platform/app.h"

namespace updates {

std::future<bool> spawn_backup(backend::BackendControlRef control);
// A backup task that ended without a result counts as a failed backup.
bool backup_succeeded(std::future<bool> backup);
// Past the backup: the quit flag, the page's "fermeture" hook, then the backend's stop, awaited.
void stop_backend_for_install(platform::App& app, backend::BackendControlRef control);

}  // namespace updates
