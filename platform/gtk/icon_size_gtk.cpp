#include <gtk/gtk.h>

#include "platform/icon.h"

namespace platform {

// GTK's dialog icon size (48 unless the settings change it): the size window managers show
// application icons at in switchers. GTK's own table of sizes needs no display.
int system_icon_size() {
  gint width = 0, height = 0;
  if (!gtk_icon_size_lookup(GTK_ICON_SIZE_DIALOG, &width, &height)) return 0;
  return width;
}

}  // namespace platform
