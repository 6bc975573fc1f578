// A startup page in a real WebKit view, served as the program serves it: the program's own web
// context and asset scheme handler (make_web_context, with the program's policy) answering from
// the embedded table, the program's own desktop init script with a language file of the test's
// choosing, the feed stand-in as the only way out; and helpers that evaluate scripts, call the
// page hooks and (optionally) drive the page's clock.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/engine.h"
#include "support/page_assets.h"

namespace pagetest {

class PageView;

struct PageOptions {
  // The content of the language file that the desktop init script reads; nullopt: no desktop
  // init script at all, so no page global.
  std::optional<std::string> langue = "fr";
  // The engine's preferred languages (navigator.language is the first); empty: leave as is.
  std::vector<std::string> engine_languages;
  // Files the asset table lacks ("/logo.png").
  std::set<std::string> missing;
  // While the page waits for this file ("/demarrage.js"), `while_held` runs; the file is
  // answered when it returns.
  std::string hold;
  std::function<void(PageView&)> while_held;
  // Animation frames and timers run only when the test says so (frames(), advance()).
  bool virtual_time = false;
  // The endless motion the program serves for its renderer choice.
  platform::Motion motion = platform::Motion::continuous;
  int width = 920;
  int height = 580;
};

class PageView {
 public:
  explicit PageView(PageOptions options = {});
  ~PageView();
  PageView(const PageView&) = delete;
  PageView& operator=(const PageView&) = delete;

  // Loads ombelune://localhost + path and waits until the load finished. A load that fails or
  // does not finish ends the test there (with an exception gtest reports), so that nothing runs
  // on the document shown before.
  void load(std::string_view path = "/index.html");
  // Loads any URI; true when it finished, false when it failed.
  bool open(const std::string& uri);

  // The value of a JavaScript expression, through JSON ("undefined" becomes null).
  nlohmann::json eval(std::string_view expression);
  std::string text(std::string_view expression) { return eval(expression).get<std::string>(); }
  // Runs script text as the shell does; false when it threw.
  bool run(std::string_view script);
  // The shell's guarded hook call: window.hook && window.hook("text").
  bool call_hook(std::string_view hook, std::string_view text = "");
  // Polls the expression until it is truthy; false after the time-out.
  bool wait_for(std::string_view expression,
                std::chrono::milliseconds timeout = engine_test::kPatience);

  // Virtual time only.
  void frames(int count);
  void advance(int milliseconds);

  // A PNG of what the view shows; false when the engine gave no picture.
  bool screenshot(const std::string& file);

  // What the view shows, one 0xAARRGGBB value per pixel; empty when the engine gave no picture.
  struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
  };
  Picture picture();

  WebKitWebView* view() { return view_; }

  // What the scheme handler looked up in the table so far.
  const std::vector<std::string>& requested() const { return assets_->lookups(); }
  PageAssets& assets() { return *assets_; }

 private:
  PageOptions options_;
  std::shared_ptr<PageAssets> assets_;
  WebKitWebContext* context_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWidget* window_ = nullptr;
};

// ombelune://localhost + path.
std::string asset_uri(std::string_view path);

// Runs the main loop until `done` or the time-out; the result of the last `done()`.
bool spin_until(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = engine_test::kPatience);

// Where screenshots go: $OMB_ARTIFACTS, else <source>/artifacts.
std::string artifacts_dir();

}  // namespace pagetest
