// Requests of a page for a new window (window.open, target=_blank), answered by the window's
// new-window handler.
#pragma once

namespace platform::gtk {

class WebWindow;

void connect_new_window(WebWindow& window);

}  // namespace platform::gtk
