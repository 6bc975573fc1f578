// The safe close: decided once on the caller's thread, carried out on a thread of its own.
#include "backend/backend_control.h"
#include "platform/threads.h"
#include "shell/shell.h"

namespace backend {

void begin_safe_close(platform::App& app) {
  if (QUITTING.exchange(true)) return;
  shell::call_page_hook(app, shell::hook::kFermeture, "");
  platform::spawn_detached([handle = app.handle()] { finish_safe_close(handle); });
}

void finish_safe_close(platform::AppHandle app) {
  if (auto control = app->state<BackendControl>())
    stop_backend(*control, control->quit_stop_seconds);
  app->exit(0);
}

}  // namespace backend
