// Downloads of every view of the application, reported to the window's download handler.
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>

namespace platform::gtk {

class GtkApp;

void connect_downloads(GtkApp& app, WebKitWebContext* context);

// The user's download folder: the XDG one when it exists, else the home folder.
std::filesystem::path download_folder();

}  // namespace platform::gtk
