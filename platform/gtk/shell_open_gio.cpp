// Opening URLs and files with the desktop's default handlers, through GIO (desktop files and
// mimeapps.list; no session bus needed). Failures are reported as false and nothing is shown.
#include <gio/gio.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "platform/gtk/facilities.h"

namespace platform::gtk {
namespace {

bool launch_default(const char* uri) {
  GError* error = nullptr;
  const bool ok = g_app_info_launch_default_for_uri(uri, nullptr, &error);
  if (error != nullptr) g_error_free(error);
  return ok;
}

class GioShellOpen final : public ShellOpen {
 public:
  bool open_url(const std::string& url) override { return launch_default(url.c_str()); }

  bool open_path(const std::filesystem::path& path) override {
    std::error_code ec;
    if (path.empty() || !std::filesystem::exists(path, ec)) return false;
    const auto absolute = std::filesystem::absolute(path, ec);
    if (ec) return false;
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(absolute.c_str(), nullptr, &error);
    if (uri == nullptr) {
      if (error != nullptr) g_error_free(error);
      return false;
    }
    const bool ok = launch_default(uri);
    g_free(uri);
    return ok;
  }
};

}  // namespace

std::unique_ptr<ShellOpen> make_gio_shell_open() { return std::make_unique<GioShellOpen>(); }

}  // namespace platform::gtk
