/*
 * Implements a single WebKit view in a toplevel GTK window for tests, waiting on everything by
 * turning the main loop until a condition holds. The constructor connects two signal handlers with
 * this as user data. One marks when a load finishes; the other, once load_html has finished,
 * records and ignores every navigation action. json(), exec() and wait_for() are built on run(),
 * while evaluation, snapshots and the loop turning itself are delegated to engine_test.
 */
#include "view_harness.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <filesystem>

#include "support/engine.h"

namespace viewtest {

bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  return engine_test::run_until(done, timeout);
}

TestView::TestView(int width, int height) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window_), width, height);
  view_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&TestView::on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&TestView::on_load_changed), this);
  gtk_widget_show_all(window_);
}

TestView::~TestView() {
  // Handlers are disconnected before the window goes, so none runs with a dangling this; the loop
  // is then drained for up to a second so pending destruction work completes.
  g_signal_handlers_disconnect_by_data(view_, this);
  gtk_widget_destroy(window_);
  run_until([] { return !g_main_context_pending(nullptr); }, std::chrono::seconds(1));
}

int TestView::on_decide_policy(WebKitWebView*, void* decision, int type, void* self) {
  auto* me = static_cast<TestView*>(self);
  // Returning FALSE leaves the decision to the default handling: other decision types, and any
  // navigation while blocking is off, go through.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || !me->block_) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  me->blocked_.push_back(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  // Ignoring the decision and returning TRUE stops the navigation and ends signal emission.
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  return TRUE;
}

void TestView::on_load_changed(WebKitWebView*, int event, void* self) {
  if (event == WEBKIT_LOAD_FINISHED) static_cast<TestView*>(self)->loaded_ = true;
}

bool TestView::load_html(const std::string& html, const std::string& base_uri) {
  // Blocking is off during the load so the document itself can load; it is turned on afterwards
  // even when the wait timed out.
  loaded_ = false;
  block_ = false;
  blocked_.clear();
  webkit_web_view_load_html(view_, html.c_str(), base_uri.c_str());
  const bool ok = run_until([this] { return loaded_; });
  block_ = true;
  return ok;
}

TestView::Outcome TestView::run(const std::string& script) {
  Outcome outcome;
  auto e = engine_test::evaluate(view_, script);
  if (!e) {
    outcome.error = "evaluation timed out";
  } else {
    outcome.ok = e->ok;
    outcome.value = e->text.value_or("");
    outcome.error = e->error;
  }
  return outcome;
}

std::string TestView::json(const std::string& expression) {
  // The expression is wrapped as a function's return value, so an expression such as a is
  // evaluated as JSON.stringify((function () { return (a); })()).
  Outcome outcome = run("JSON.stringify((function () { return (" + expression + "); })())");
  EXPECT_TRUE(outcome.ok) << expression << ": " << outcome.error;
  return outcome.value;
}

void TestView::exec(const std::string& script) {
  // The trailing undefined makes the completion value undefined, whatever the script's last
  // statement yields.
  Outcome outcome = run(script + "\n;undefined");
  EXPECT_TRUE(outcome.ok) << script << ": " << outcome.error;
}

bool TestView::wait_for(const std::string& expression, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    // The double negation forces a boolean, so the JSON text is exactly true or false.
    if (json("!!(" + expression + ")") == "true") return true;
    // Between two looks, the page gets the main loop to itself for a moment.
    run_until([] { return false; }, std::chrono::milliseconds(20));
  }
  return false;
}

bool TestView::wait_for_navigation(const std::string& uri, std::chrono::milliseconds timeout) {
  // Only scans what on_decide_policy has already recorded; the blocking itself happens there.
  return run_until(
      [&] {
        for (const auto& u : blocked_)
          if (u == uri) return true;
        return false;
      },
      timeout);
}

bool TestView::screenshot(const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  return engine_test::save_snapshot(view_, path);
}

std::string artifacts_folder() { return engine_test::artifacts_folder(); }

int run_view_tests(int argc, char** argv) {
  // The last argument 0 keeps a value already set in the environment.
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  gtk_init(&argc, &argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

}  // namespace viewtest
