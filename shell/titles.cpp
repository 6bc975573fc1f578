// Window titles follow the page's document title; the main window also catches the quit marker.
#include "backend/backend_control.h"
#include "shell/shell.h"

namespace shell {

void on_main_title_changed(platform::Window& window, const std::string& title) {
  if (title == kQuitTitle) {
    // The marker is the overlay's confirmation, not a title to show.
    if (platform::AppHandle app = window.app()) backend::begin_safe_close(*app);
    return;
  }
  show_page_title(window, title);
}

void show_page_title(platform::Window& window, const std::string& title) {
  window.set_title(title);
}

}  // namespace shell
