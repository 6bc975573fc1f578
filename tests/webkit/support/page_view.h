// A startup page in a real WebKit view: its own web context serving the page under the asset
// scheme, the desktop init script, the feed stand-in as the only way out, and helpers that
// evaluate scripts, call the page hooks and (optionally) drive the page's clock.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/page_assets.h"

namespace pagetest {

struct PageOptions {
  // The page global's `langue`; nullopt: no page global at all.
  std::optional<std::string> langue = "fr";
  // The engine's preferred languages (navigator.language is the first); empty: leave as is.
  std::vector<std::string> engine_languages;
  // Files the asset table lacks ("/logo.png").
  std::set<std::string> missing;
  // Hold the answer to this path until release_held() ("/demarrage.js").
  std::string hold;
  // Animation frames and timers run only when the test says so (frames(), advance()).
  bool virtual_time = false;
  int width = 920;
  int height = 580;
};

class PageView {
 public:
  explicit PageView(PageOptions options = {});
  ~PageView();
  PageView(const PageView&) = delete;
  PageView& operator=(const PageView&) = delete;

  // Loads ombelune://localhost + path and waits until the load finished (or the parser waits
  // for a held file).
  void load(std::string_view path = "/index.html");
  // Answers the held request.
  void release_held();

  // The value of a JavaScript expression, through JSON ("undefined" becomes null).
  nlohmann::json eval(std::string_view expression);
  std::string text(std::string_view expression) { return eval(expression).get<std::string>(); }
  // Runs script text as the shell does; false when it threw.
  bool run(std::string_view script);
  // The shell's guarded hook call: window.hook && window.hook("text").
  bool call_hook(std::string_view hook, std::string_view text = "");
  // Polls the expression until it is truthy; false after the time-out.
  bool wait_for(std::string_view expression, int timeout_ms = 15000);

  // Virtual time only.
  void frames(int count);
  void advance(int milliseconds);

  // A PNG of what the view shows; false when the engine gave no picture.
  bool screenshot(const std::string& file);

  // Table paths requested so far, in order.
  const std::vector<std::string>& requested() const { return requested_; }

 private:
  static void on_request(WebKitURISchemeRequest* request, gpointer self);
  void answer(WebKitURISchemeRequest* request);

  PageOptions options_;
  PageAssets assets_;
  WebKitWebContext* context_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWidget* window_ = nullptr;
  std::vector<std::string> requested_;
  std::vector<WebKitURISchemeRequest*> held_;
};

// Runs the main loop until `done` or the time-out; the result of the last `done()`.
bool spin_until(const std::function<bool()>& done, int timeout_ms);

// Where screenshots go: $OMB_ARTIFACTS, else <source>/artifacts.
std::string artifacts_dir();

}  // namespace pagetest
