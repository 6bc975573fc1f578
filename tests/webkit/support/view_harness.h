// A WebKit view in a window of its own, driven from a test: load a page, evaluate scripts and
// read results back, wait for conditions on the page, watch and block navigations, and take
// screenshots. Everything runs on the main thread and turns the main loop while it waits.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/engine.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace viewtest {

// Turns the main loop until `done` is true or `timeout` has passed; true when done in time.
bool run_until(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = engine_test::kPatience);

class TestView {
 public:
  TestView(int width, int height);
  ~TestView();
  TestView(const TestView&) = delete;
  TestView& operator=(const TestView&) = delete;

  // Loads `html` as the document at `base_uri` and waits for the load to finish. Every later
  // main-frame navigation is recorded and blocked.
  bool load_html(const std::string& html, const std::string& base_uri);

  // Evaluates `script` and waits for it; the error message when it throws.
  struct Outcome {
    bool ok = false;
    std::string value;  // the completion value as a string (JSON for objects)
    std::string error;
  };
  Outcome run(const std::string& script);
  // The value of a script expression, through JSON.stringify (so "" for an empty string reads
  // back as "\"\""). Fails the current test when the evaluation throws.
  std::string json(const std::string& expression);
  // Evaluates a statement for its effect; fails the current test when it throws.
  void exec(const std::string& script);
  // Waits until the expression is true in the page.
  bool wait_for(const std::string& expression,
                std::chrono::milliseconds timeout = engine_test::kPatience);

  // Main-frame navigations asked for since the page was loaded (blocked), in order.
  const std::vector<std::string>& blocked_navigations() const { return blocked_; }
  bool wait_for_navigation(const std::string& uri,
                           std::chrono::milliseconds timeout = engine_test::kPatience);

  // Saves a PNG of the visible part of the view; true on success.
  bool screenshot(const std::string& path);

  WebKitWebView* view() const { return view_; }

 private:
  static int on_decide_policy(WebKitWebView* view, void* decision, int type, void* self);
  static void on_load_changed(WebKitWebView* view, int event, void* self);

  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool loaded_ = false;
  bool block_ = false;
  std::vector<std::string> blocked_;
};

// Where screenshots go: $OMB_ARTIFACTS, or artifacts/ in the source tree.
std::string artifacts_folder();

// The main() of a program of TestView tests: GTK, with the engine's DMA-BUF renderer off (under
// Xvfb it draws through software OpenGL, far slower), then every test.
int run_view_tests(int argc, char** argv);

}  // namespace viewtest
