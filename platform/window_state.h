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
  int width = 0;  // inner size, logical pixels
  int height = 0;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;
};

// Where a window is, in the file, is a pair of numbers that is always there; (0, 0) stands for
// no position: a window restored from it keeps the placement it was built with.
inline bool has_position(const WindowState& state) { return state.x != 0 || state.y != 0; }

struct ReportedPosition {
  int x = 0;
  int y = 0;
};

// `state` after its window reported its normal size and decorations, and its position where the
// platform tells one: Wayland never tells a client where its windows are, so there the window
// keeps the position it had (restored from an earlier run, or none).
void record_normal_geometry(WindowState& state, int width, int height,
                            std::optional<ReportedPosition> position, bool decorated);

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
