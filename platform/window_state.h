// Saved geometry of windows by label, in a JSON file of the per-user configuration folder.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace platform {

struct WindowState {
  int x = 0;
  int y = 0;
  int width = 0;   // inner size, logical pixels
  int height = 0;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;
};

struct WindowStateOptions {
  std::set<std::string> deny_list;  // labels never restored nor saved
  std::string file_name = ".window-state.json";
};

// Thread-safe store. A missing, empty or corrupt file means no saved state; saving writes a
// temporary file and renames it over the old one, so a crash never leaves a torn file.
class WindowStateStore {
 public:
  WindowStateStore(std::filesystem::path file, std::set<std::string> deny_list);

  std::optional<WindowState> restore(const std::string& label);
  void save(const std::string& label, const WindowState& state);
  bool denied(const std::string& label) const { return deny_list_.count(label) > 0; }

 private:
  void load_locked();
  void write_locked();

  std::filesystem::path file_;
  std::set<std::string> deny_list_;
  std::mutex mutex_;
  bool loaded_ = false;
  std::map<std::string, WindowState> states_;
};

}  // namespace platform
