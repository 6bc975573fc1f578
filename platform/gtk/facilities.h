// The dialog and shell-open facilities on GTK and GIO.
#pragma once

#include <memory>

#include "platform/app.h"

namespace platform::gtk {

// GTK message dialogs with no owner window, shown on the main loop; a non-blocking dialog's
// answer callback runs on a new thread, a blocking one is awaited by its (worker) caller (never
// the main thread). The window role is "ombelune-message-dialog"; the OK-role button has the
// focus and is the default, so Enter answers OK; closing the window or Escape answers not OK.
std::unique_ptr<Dialogs> make_gtk_dialogs();

// GIO's default handlers (g_app_info_launch_default_for_uri).
std::unique_ptr<ShellOpen> make_gio_shell_open();

}  // namespace platform::gtk
