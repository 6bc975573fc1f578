// What the program does on X11 beyond GDK, kept apart from the rest: Xlib's headers define
// macros (Status, None, Bool) that clash with ours.
#include "platform/gtk/x11_extras.h"

// After our own headers, for the same reason.
#include <gdk/gdkx.h>

namespace platform::gtk {

void give_startup_id_to_gdk(const ActivationToken& token) {
  GdkDisplay* display = gdk_display_get_default();
  if (!token.startup_id.empty() && GDK_IS_X11_DISPLAY(display))
    gdk_x11_display_set_startup_notification_id(display, token.startup_id.c_str());
}

}  // namespace platform::gtk
