// Scripts for a page that is still on its way: evaluated once the page has finished loading, so
// that they reach the page itself (its own scripts have run by then) rather than the empty
// document or the half-parsed one that precedes it.
#include <memory>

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

// --- Hook calls ------------------------------------------------------------------------------
// Every call reaches the page in the order it was made, once the page it was made for has
// finished loading (the engine's load state, which the page cannot fake; the page's hooks exist
// by then). A page that is busy or never finishes loading holds back no caller: the calls wait
// in `latest_`, bounded as latest_calls.h says.

bool WebWindow::eval_latest(const std::string& kind, const std::string& script) {
  if (!alive_ || !web_process_live_) return false;
  if (!latest_->put(kind, script)) return true;  // sent later: by an answer, a load, a wake-up
  return run_op([](WebWindow& w) { w.evaluate_latest_calls(); });
}

void WebWindow::connect_call_signals() {
  g_signal_connect(view_, "notify::is-loading", G_CALLBACK(on_loading_changed), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_calls_load_changed), this);
}

// The window was sent to another page: calls made before that were for the page it leaves.
// The view counts as loading from the request on, so no later call goes to the page left.
void WebWindow::left_for_page(std::uint64_t page) {
  latest_->page_sent(page);
  update_calls_ready();
}

void WebWindow::update_calls_ready() {
  if (latest_->set_ready(!webkit_web_view_is_loading(view_))) evaluate_latest_calls();
}

void WebWindow::on_loading_changed(GObject*, GParamSpec*, gpointer data) {
  static_cast<WebWindow*>(data)->update_calls_ready();
}

// A new document: what the one before had not answered, it never will.
void WebWindow::on_calls_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  if (event == WEBKIT_LOAD_COMMITTED && self->latest_->forget_taken())
    self->evaluate_latest_calls();
}

// Sends the calls that may go now; each answer lets the next one go.
void WebWindow::evaluate_latest_calls() {
  if (!alive_ || !web_process_live_) return;  // a load gives the view a process, then calls
  auto batch = latest_->take();
  for (const auto& [kind, script] : batch.calls) {
    struct Pending {
      std::weak_ptr<WebWindow> window;
      std::shared_ptr<LatestCalls> calls;
      std::uint64_t round;
    };
    auto* pending = new Pending{weak_from_this(), latest_, batch.round};
    webkit_web_view_evaluate_javascript(
        view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject*, GAsyncResult*, gpointer data) {
          std::unique_ptr<Pending> done(static_cast<Pending*>(data));
          if (!done->calls->finish(done->round)) return;
          if (auto w = done->window.lock()) w->evaluate_latest_calls();
        },
        pending);
  }
}

}  // namespace platform::gtk
