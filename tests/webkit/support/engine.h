// What every WebKit test program needs: turning the main loop until something holds, running a
// script in a view and getting its value back, and the folder for pictures a person looks at.
#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace engine_test {

// How long any one wait may last: far beyond what it takes on a slow and busy machine, so only a
// fault reaches it, and still short enough that a hung test ends before its CTest limit.
constexpr std::chrono::milliseconds kPatience = std::chrono::minutes(2);

// Runs the main loop until `done` holds; false when `timeout` passed first.
bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = kPatience);

struct Evaluation {
  bool ok = false;                  // the script ran without throwing
  bool is_string = false;           // its value was a string
  std::optional<std::string> text;  // the value as text, unless undefined or null
  std::string error;                // why it failed, when it did
};

// Runs `script` in the view's main frame; nothing when no answer came within `timeout` (a late
// answer is then dropped safely).
std::optional<Evaluation> evaluate(WebKitWebView* view, const std::string& script,
                                   std::chrono::milliseconds timeout = kPatience);

// The view's visible picture as the engine hands it, owned by the caller; null when none came
// within `timeout` (a late answer is then dropped safely).
cairo_surface_t* snapshot(WebKitWebView* view, std::chrono::milliseconds timeout = kPatience);
// The view's visible picture as a PNG file; false when there was none or it could not be written.
bool save_snapshot(WebKitWebView* view, const std::string& path);

// OMB_ARTIFACTS, or artifacts/ in the source tree; created when missing.
std::string artifacts_folder();

// The desktop's text scaling (GNOME's "Large Text" is 1.25; GDK_DPI_SCALE multiplies the same
// setting) while it lives: GTK's font resolution, which the engine applies to its pages as a zoom,
// so that their viewport shrinks by `factor` in CSS pixels.
class TextScale {
 public:
  explicit TextScale(double factor);
  ~TextScale();
  TextScale(const TextScale&) = delete;
  TextScale& operator=(const TextScale&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace engine_test
