// Scripts for a page that is still on its way: evaluated when the view's current load finishes,
// so that they reach the page itself rather than the empty document that precedes it.
#include "platform/gtk/web_window.h"

namespace platform::gtk {

namespace {

struct Deferred {
  std::string script;
  gulong handler = 0;
};

void evaluate(WebKitWebView* view, const std::string& script) {
  webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  auto* deferred = static_cast<Deferred*>(data);
  g_signal_handler_disconnect(view, deferred->handler);  // frees `deferred`
}

void on_finished_once(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_FINISHED) evaluate(view, static_cast<Deferred*>(data)->script);
  on_load_changed(view, event, data);
}

}  // namespace

bool WebWindow::eval_after_load(const std::string& script) {
  return run_op([script](WebWindow& w) {
    const bool settled = !webkit_web_view_is_loading(w.view_) &&
                         webkit_web_view_get_estimated_load_progress(w.view_) >= 1.0;
    if (settled) return evaluate(w.view_, script);
    auto* deferred = new Deferred{script};
    deferred->handler = g_signal_connect_data(
        w.view_, "load-changed", G_CALLBACK(on_finished_once), deferred,
        [](gpointer data, GClosure*) { delete static_cast<Deferred*>(data); }, GConnectFlags(0));
  });
}

}  // namespace platform::gtk
