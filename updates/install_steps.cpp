// How every installation begins: a backup awaited, then the backend stopped.
#include "updates/install_steps.h"

#include "platform/threads.h"
#include "shell/shell.h"

namespace updates {

std::future<bool> spawn_backup(backend::BackendControlRef control) {
  // The backup request runs on a blocking-task thread, and its result reaches the caller through
  // the future.
  return platform::spawn_blocking([control = std::move(control)]() mutable {
    return backend::request_backup(std::move(control));
  });
}

bool backup_succeeded(std::future<bool> backup) {
  try {
    // get() rethrows whatever the task threw, so a backup that throws lands in the catch below.
    return backup.get();
  } catch (...) {
    return false;
  }
}

void stop_backend_for_install(platform::App& app, backend::BackendControlRef control) {
  backend::QUITTING.exchange(true);
  shell::call_page_hook(app, shell::hook::kFermeture, "");
  // Waiting here means the installation starts only once the backend has stopped.
  platform::spawn_blocking([control = std::move(control)]() mutable {
    backend::stop_backend_for_update(std::move(control));
  }).wait();
}

}  // namespace updates
