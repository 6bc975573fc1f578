// A window of the layer: a GtkWindow holding one WebKitWebView, built from a WindowDesc.
// GTK objects are touched on the main thread only; the operations of Window queue themselves
// there when called from another thread.
#pragma once

#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/app.h"
#include "platform/gtk/navigation.h"
#include "platform/gtk/portable/latest_calls.h"
#include "platform/window_state.h"

namespace platform::gtk {

class GtkApp;

class WebWindow : public Window, public std::enable_shared_from_this<WebWindow> {
 public:
  // Main thread. The view has begun loading its first page when this returns, except for a
  // window built while the engine asks for a new window for its opener: its first page waits
  // for one turn of the loop, since the engine may deliver the content into it instead.
  static Result<std::shared_ptr<WebWindow>> build(const std::shared_ptr<GtkApp>& app,
                                                  WindowDesc desc);
  ~WebWindow() override;

  const std::string& label() const override { return desc_.label; }
  AppHandle app() const override;
  bool unminimize() override;
  bool show() override;
  bool set_focus() override;
  bool maximize() override;
  bool set_title(const std::string& title) override;
  bool navigate(const Url& url) override;
  bool eval(const std::string& script) override;
  // These two: web_window_deferred.cpp.
  bool eval_latest(const std::string& kind, const std::string& script) override;
  bool eval_after_load(const std::string& script) override;
  bool on_window_event(WindowEventHandler handler) override;

  // Main thread.
  WebKitWebView* view() const { return view_; }
  GtkWindow* toplevel() const { return window_; }
  const WindowDesc& desc() const { return desc_; }
  bool alive() const { return alive_; }
  WebViewEnvironment environment() const;
  // The engine takes this window for the content its opener asked for: the first page is not
  // loaded, and the window shows when the engine says the content is ready.
  bool adopt_for_engine(WebKitWebView* opener);
  // A close request as the user's close button makes it; false when a handler kept the window.
  bool request_close();
  // The geometry to save under this window's label.
  WindowState saved_state();

 private:
  WebWindow(std::shared_ptr<GtkApp> app, WindowDesc desc);
  void create_widgets();
  void restore_state();
  void load_first_page();
  void connect_signals();
  void emit_window_event(WindowEvent::Kind kind, bool* prevent);
  bool run_op(std::function<void(WebWindow&)> op);
  // The hook-call path (web_window_deferred.cpp), main thread.
  void connect_call_signals();
  void left_for_page(std::uint64_t page);
  void update_calls_ready();
  void evaluate_latest_calls();
  static void on_loading_changed(GObject*, GParamSpec*, gpointer self);
  static void on_calls_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static void on_view_close(WebKitWebView*, gpointer self);
  static void on_title(GObject*, GParamSpec*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_state_event(GtkWidget*, GdkEventWindowState*, gpointer self);
  static gboolean on_key(GtkWidget*, GdkEventKey*, gpointer self);
  static void on_ready_to_show(WebKitWebView*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                        gpointer self);

  std::weak_ptr<GtkApp> app_;
  GtkApp* app_raw_;  // main thread: valid while any window lives
  WindowDesc desc_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::unique_ptr<NavigationGuard> navigation_;
  std::atomic<bool> alive_{true};
  // False from the end of the view's web process until a load gives it a new one: nothing
  // evaluated in the meantime would reach a page.
  std::atomic<bool> web_process_live_{true};
  std::string shown_uri_;             // main thread: the last page committed in the view
  bool reloading_after_end_ = false;  // main thread: our reload has not finished yet
  bool reloaded_after_end_ = false;   // main thread: the page shown is that reload's
  bool page_shown_ = false;           // main thread: a page has committed in this window
  bool told_cannot_draw_ = false;     // main thread: handlers heard that it never will
  std::vector<WindowEventHandler> event_handlers_;  // main thread

  WebKitWebView* built_for_opener_ = nullptr;  // set while a "create" request is answered
  bool adopted_ = false;
  bool restored_ = false;

  // Hook calls: sent in order once the page they were made for has finished loading.
  std::shared_ptr<LatestCalls> latest_ = std::make_shared<LatestCalls>();

  std::mutex state_mutex_;
  WindowState state_;  // last normal geometry, kept current from the main thread
};

// Called with each window as it is built, before its first page loads: a hook for the test
// flavour's start-up figures, unset in the release program.
using WindowWatcher = void (*)(GtkWidget* window, WebKitWebView* view);
void watch_new_windows(WindowWatcher watcher);

}  // namespace platform::gtk
