// What the program does on X11 beyond what GDK does; nothing on other displays.
#pragma once

#include "platform/gtk/single_instance.h"

namespace platform::gtk {

// GTK takes DESKTOP_STARTUP_ID as it starts, to end the launcher's feedback once the first window
// maps and to date the launch; the program took it first, so the first instance gives it back.
// Call once GTK has started.
void give_startup_id_to_gdk(const ActivationToken& token);

}  // namespace platform::gtk
