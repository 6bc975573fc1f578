// Downloads of every view of the application, reported to the window's download handler.
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <string>

namespace platform::gtk {

class GtkApp;

void connect_downloads(GtkApp& app, WebKitWebContext* context);

// The user's download folder: the XDG one when it exists, else the home folder.
std::filesystem::path download_folder();

// `suggested` reduced to a plain file name in `folder`, or the first free variant of it in the
// way users know: "facture.pdf", "facture (1).pdf", "facture (2).pdf"...
std::filesystem::path free_download_path(
    const std::filesystem::path& folder, const std::string& suggested,
    const std::function<bool(const std::filesystem::path&)>& taken);

}  // namespace platform::gtk
