/*
 * Builds and runs one application window: a GTK toplevel holding a WebKit view, tied to the app's
 * web context, saved window states, a navigation guard and window-event handlers. build checks the
 * description; create_widgets makes the view (related to an opener when one is named), sizes,
 * places and restores the window, connects signals and loads the first page, or defers that for a
 * window built for its opener's own pop-up request. GTK handlers keep geometry under state_mutex_
 * and reload a page once after its web process ends; on_destroy saves state and tears down. run_op
 * posts calls from other threads to the main loop.
 */
#include "platform/gtk/web_window.h"

#include <gdk/gdkwayland.h>

#include <cstdio>
#include <utility>

#include "platform/assets.h"
#include "platform/gtk/gtk_app.h"
#include "platform/gtk/main_thread.h"
#include "platform/gtk/new_window.h"
#include "platform/gtk/portable/window_fit.h"
#include "platform/gtk/renderer.h"
#include "platform/url/url.h"

namespace platform::gtk {

namespace {

// Stored by watch_new_windows and loaded once per new window; atomic so both can happen without a
// lock.
std::atomic<WindowWatcher> g_window_watcher{nullptr};

constexpr int kDefaultWidth = 800;
constexpr int kDefaultHeight = 600;
// Each zoom key multiplies or divides by 1.1 within [0.25, 5]: from 1.0, seven presses of plus
// give about 1.95 (1.1^7 ≈ 1.949).
constexpr double kZoomStep = 1.1;
constexpr double kZoomMin = 0.25;
constexpr double kZoomMax = 5.0;

GdkRGBA to_gdk(const Rgba& c) {
  // Rgba channels run 0–255 and GDK wants 0–1: 255 becomes 1.0, 128 about 0.502.
  return GdkRGBA{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
}

void set_window_background(GtkWindow* window, const Rgba& c) {
  // The longest rule, with rgba(255, 255, 255, 1.000), stays far below 160 bytes, and snprintf
  // truncates rather than overflowing.
  char css[160];
  std::snprintf(css, sizeof css, "window { background-color: rgba(%u, %u, %u, %.3f); }", c.r, c.g,
                c.b, c.a / 255.0);
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)),
                                 GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The style context keeps its own reference to the provider, so the local one can go.
  g_object_unref(provider);
}

void add_init_scripts(WebKitWebView* view, const std::vector<std::string>& scripts) {
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  for (const auto& text : scripts) {
    // Top frame only, at document start: each script runs in every new main-frame document before
    // the page's own scripts, never in iframes.
    WebKitUserScript* script =
        webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
  }
}

// The work area of the monitor at (x, y), or of the nearest one.
WorkArea work_area_at(GtkWindow* window, int x, int y) {
  GdkMonitor* monitor =
      gdk_display_get_monitor_at_point(gtk_widget_get_display(GTK_WIDGET(window)), x, y);
  // When GDK reports no monitor, a value-initialised WorkArea goes to the fit.
  if (!monitor) return {};
  GdkRectangle r{};
  gdk_monitor_get_workarea(monitor, &r);
  return WorkArea{r.x, r.y, r.width, r.height};
}

WebKitWebView* opener_of(const WindowDesc& desc) {
  // An environment's impl holds a GObject reference (see environment()); an object that is not a
  // WebKit view counts as no opener, which build rejects.
  if (!desc.environment || !desc.environment->impl) return nullptr;
  auto* object = static_cast<GObject*>(desc.environment->impl.get());
  return WEBKIT_IS_WEB_VIEW(object) ? WEBKIT_WEB_VIEW(object) : nullptr;
}

}  // namespace

WebWindow::WebWindow(std::shared_ptr<GtkApp> app, WindowDesc desc)
    : app_(app), app_raw_(app.get()), desc_(std::move(desc)) {}

WebWindow::~WebWindow() = default;

AppHandle WebWindow::app() const { return app_.lock(); }

Result<std::shared_ptr<WebWindow>> WebWindow::build(const std::shared_ptr<GtkApp>& app,
                                                    WindowDesc desc) {
  // All checks run before any widget exists, so a refused description leaves nothing to destroy.
  if (desc.label.empty()) return Error{"a window needs a label"};
  if (desc.url_kind == WindowDesc::UrlKind::external && !Url::parse(desc.url))
    return Error{"not a URL: " + desc.url};
  if (desc.environment && !opener_of(desc)) return Error{"unknown web-view environment"};
  // create_widgets runs only once the shared_ptr owns the window, because it uses weak_from_this.
  std::shared_ptr<WebWindow> window(new WebWindow(app, std::move(desc)));
  window->create_widgets();
  return window;
}

void WebWindow::create_widgets() {
  GtkApp& app = *app_raw_;
  WebKitWebView* opener = opener_of(desc_);
  if (opener) {
    view_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_related_view(opener));
    // built_for_opener_ is set only when the opener equals app.creating_for(); adopt_for_engine
    // and the deferred first load below both depend on it.
    if (opener == app.creating_for()) built_for_opener_ = opener;
  } else {
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.web_context(),
                                         "user-content-manager", manager, "settings",
                                         app.web_settings(), nullptr));
    g_object_unref(manager);
  }
  // Sinks the floating reference so this object holds a strong one until on_destroy releases it.
  g_object_ref_sink(view_);
  // A related view runs its opener's scripts: WebKit shares the opener's content manager with
  // it. Adding this window's scripts there would run them in the opener's documents too (an
  // opener built before the language file changed would get a second page global), so a
  // pop-up keeps the scripts, and the `langue`, of the window that opened it.
  if (!opener) add_init_scripts(view_, desc_.init_scripts);
  if (desc_.webview_background) {
    GdkRGBA rgba = to_gdk(*desc_.webview_background);
    webkit_web_view_set_background_color(view_, &rgba);
  }

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, desc_.title.c_str());
  // Without an inner size the window opens at 800×600; the same numbers seed state_, which
  // restore_state falls back to for a saved state without a size.
  int width = desc_.inner_size ? static_cast<int>(desc_.inner_size->width) : kDefaultWidth;
  int height = desc_.inner_size ? static_cast<int>(desc_.inner_size->height) : kDefaultHeight;
  gtk_window_set_default_size(window_, width, height);
  // Only given minimums count: a min_width of 300 alone gives the hint 300×0.
  if (desc_.min_width || desc_.min_height) {
    GdkGeometry hints{};
    hints.min_width = desc_.min_width ? static_cast<int>(*desc_.min_width) : 0;
    hints.min_height = desc_.min_height ? static_cast<int>(*desc_.min_height) : 0;
    gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  // An explicit position wins over centring; restore_state below may still replace either.
  if (desc_.position) {
    gtk_window_move(window_, static_cast<int>(desc_.position->x),
                    static_cast<int>(desc_.position->y));
  } else if (desc_.center) {
    gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  }
  if (desc_.window_background) set_window_background(window_, *desc_.window_background);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    state_.width = width;
    state_.height = height;
  }
  // Must follow the seeding of state_ above, since a saved state with no size takes the described
  // one from there.
  restore_state();

  navigation_ = std::make_unique<NavigationGuard>(view_, desc_.on_navigation);
  connect_signals();
  connect_new_window(*this);
  app.window_created(GTK_WIDGET(window_));
  // Called before the window is shown, so a watcher's map-event handler sees the first map.
  if (WindowWatcher watcher = g_window_watcher.load()) watcher(GTK_WIDGET(window_), view_);

  // If the engine adopts the window through adopt_for_engine before the posted task runs, the task
  // does nothing and on_ready_to_show shows it; otherwise the task shows it and loads the
  // described URL.
  if (built_for_opener_) {
    // The engine may take this window for its opener's content: decide after its request.
    auto self = weak_from_this();
    post_to_main([self] {
      auto w = self.lock();
      if (!w || !w->alive_ || w->adopted_) return;
      gtk_widget_show(GTK_WIDGET(w->window_));
      w->load_first_page();
    });
  } else {
    gtk_widget_show(GTK_WIDGET(window_));
    load_first_page();
  }
}

void WebWindow::restore_state() {
  WindowStateStore* store = app_raw_->window_states();
  // A denied label is neither restored here nor saved in on_destroy.
  if (!store || store->denied(desc_.label)) return;
  auto saved = store->restore(desc_.label);
  if (!saved) return;
  restored_ = true;
  // Example: a saved 0×0 with a described 800×600 becomes 800×600 before it is fitted.
  if (saved->width <= 0 || saved->height <= 0) {
    std::lock_guard<std::mutex> lock(state_mutex_);
    saved->width = state_.width;  // the described size
    saved->height = state_.height;
  }
  // The file may hold any size and place: a window larger than the screen draws nothing and
  // costs the web process memory in proportion.
  const bool placed = has_position(*saved);
  *saved = fit_to_work_area(*saved, work_area_at(window_, saved->x, saved->y),
                            static_cast<int>(desc_.min_width.value_or(0)),
                            static_cast<int>(desc_.min_height.value_or(0)));
  gtk_window_set_default_size(window_, saved->width, saved->height);
  if (placed) {
    gtk_window_set_position(window_, GTK_WIN_POS_NONE);
    gtk_window_move(window_, saved->x, saved->y);
  } else {
    saved->x = saved->y = 0;  // still none, wherever the fit would have put it
  }
  gtk_window_set_decorated(window_, saved->decorated);
  if (saved->maximized) gtk_window_maximize(window_);
  if (saved->fullscreen) gtk_window_fullscreen(window_);
  std::lock_guard<std::mutex> lock(state_mutex_);
  state_ = *saved;
  state_.visible = true;
}

void WebWindow::load_first_page() {
  std::string uri;
  if (desc_.url_kind == WindowDesc::UrlKind::asset) {
    std::string_view path = desc_.url;
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    // Leading slashes are stripped, so "/index.html", "index.html" and "//index.html" all give
    // <scheme>://<host>/index.html.
    uri = std::string(kAssetScheme) + "://" + std::string(kAssetHost) + "/" + std::string(path);
  } else {
    uri = desc_.url;
  }
  webkit_web_view_load_uri(view_, uri.c_str());
}

void WebWindow::connect_signals() {
  // Each handler gets the raw `this`; on_destroy disconnects all of them by that pointer before
  // the object can go.
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_state_event), this);
  if (desc_.zoom_hotkeys) g_signal_connect(window_, "key-press-event", G_CALLBACK(on_key), this);
  g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);
  g_signal_connect(view_, "notify::title", G_CALLBACK(on_title), this);
  g_signal_connect(view_, "ready-to-show", G_CALLBACK(on_ready_to_show), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  connect_call_signals();
}

WebViewEnvironment WebWindow::environment() const {
  // Each environment holds its own reference to the view, released when its last shared_ptr copy
  // goes, so a pop-up's description keeps its opener's view alive.
  return WebViewEnvironment{
      std::shared_ptr<void>(g_object_ref(view_), [](void* p) { g_object_unref(p); })};
}

bool WebWindow::adopt_for_engine(WebKitWebView* opener) {
  // True at most once, only while alive and only for the opener this window was built for; after
  // it the posted first load in create_widgets does nothing.
  if (!alive_ || adopted_ || built_for_opener_ != opener) return false;
  adopted_ = true;
  return true;
}

void WebWindow::on_ready_to_show(WebKitWebView* view, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  // A window that was not adopted is shown by create_widgets or by its posted task instead.
  if (!self->adopted_) return;
  // Where the page asked the window to be, unless the window has a place of its own.
  if (!self->desc_.position && !self->restored_) {
    GdkRectangle geometry{};
    webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &geometry);
    // The engine's (0, 0) is taken as no place asked for.
    if (geometry.x != 0 || geometry.y != 0) gtk_window_move(self->window_, geometry.x, geometry.y);
  }
  gtk_widget_show(GTK_WIDGET(self->window_));
  gtk_window_present(self->window_);
}

// --- The view's web process ---------------------------------------------------------------

void WebWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  if (event == WEBKIT_LOAD_STARTED) {
    self->web_process_live_ = true;  // a load runs in a web process, a new one if need be
  } else if (event == WEBKIT_LOAD_COMMITTED) {
    const char* uri = webkit_web_view_get_uri(view);
    self->shown_uri_ = uri ? uri : "";
    self->page_shown_ = true;
    // A commit of the automatic reload keeps reloaded_after_end_ set, so a second process end on
    // that page reloads nothing; any other commit clears it.
    if (!self->reloading_after_end_) self->reloaded_after_end_ = false;  // another page
  } else if (event == WEBKIT_LOAD_FINISHED) {
    self->reloading_after_end_ = false;
  }
}

namespace {

DrawingFailure drawing_failure(WebKitWebProcessTerminationReason reason) {
  DrawingFailure failure;
  switch (reason) {
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      failure.end = DrawingFailure::End::memory_exceeded;
      break;
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      failure.end = DrawingFailure::End::ended_by_program;
      break;
    default:
      failure.end = DrawingFailure::End::crashed;
  }
  // Any renderer other than cpu is reported as gpu.
  failure.renderer = choose_renderer_before_first_view().renderer == Renderer::cpu
                         ? DrawingFailure::Renderer::cpu
                         : DrawingFailure::Renderer::gpu;
  return failure;
}

}  // namespace

// A crash, an out-of-memory kill, or the engine ending a process that broke its rules: the page
// it was showing comes back once; if that page's process ends too, the window stays as it is
// (closable: evaluations report that they cannot be dispatched).
void WebWindow::on_web_process_terminated(WebKitWebView* view,
                                          WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  self->web_process_live_ = false;
  // Calls the page had taken will not be answered; the waiting ones go to the next page.
  if (self->latest_->forget_taken()) {
    // The re-evaluation is posted, not run inside the termination signal, and is skipped when the
    // window is gone by then.
    post_to_main([weak = self->weak_from_this()] {
      if (auto w = weak.lock()) w->evaluate_latest_calls();
    });
  }
  const bool related = opener_of(self->desc_) != nullptr;
  // When the CPU fallback applies, the app is told and the window only emits drawing_failed: no
  // reload is tried here.
  if (falls_back_to_cpu(choose_renderer_before_first_view(), related, self->page_shown_)) {
    self->app_raw_->drawing_failed();
    self->emit_window_event(WindowEvent::Kind::drawing_failed, nullptr);
    return;
  }
  if (!self->page_shown_ && !related) {
    // Nothing to show again and no other renderer to try: the window stays empty for good.
    // Told once: a later load's process would end the same way.
    if (std::exchange(self->told_cannot_draw_, true)) return;
    WindowEvent event{WindowEvent::Kind::cannot_draw, nullptr, drawing_failure(reason)};
    // Copied, since a handler may add another while the loop runs.
    auto handlers = self->event_handlers_;
    for (auto& handler : handlers) guarded("window-event handler", [&] { handler(event); });
    return;
  }
  if (self->reloaded_after_end_ || self->shown_uri_.empty()) return;
  self->reloaded_after_end_ = true;
  self->reloading_after_end_ = true;
  // Set before the load starts, so eval accepts scripts for the reloaded page at once.
  self->web_process_live_ = true;
  webkit_web_view_load_uri(view, self->shown_uri_.c_str());
}

// --- Window events -------------------------------------------------------------------------

void WebWindow::emit_window_event(WindowEvent::Kind kind, bool* prevent) {
  WindowEvent event{kind, prevent};
  auto handlers = event_handlers_;  // a handler may add another
  for (auto& handler : handlers) guarded("window-event handler", [&] { handler(event); });
}

bool WebWindow::request_close() {
  bool prevent = false;
  emit_window_event(WindowEvent::Kind::close_requested, &prevent);
  if (prevent) return false;
  gtk_widget_destroy(GTK_WIDGET(window_));
  return true;
}

gboolean WebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  bool prevent = false;
  self->emit_window_event(WindowEvent::Kind::close_requested, &prevent);
  // TRUE stops GTK's default handling, which would destroy the window.
  return prevent ? TRUE : FALSE;
}

// The page's window.close(): a window whose closing is watched treats it as a close request.
void WebWindow::on_view_close(WebKitWebView*, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  // With no handlers nothing could prevent the close, so the window is destroyed at once.
  if (self->event_handlers_.empty()) {
    gtk_widget_destroy(GTK_WIDGET(self->window_));
  } else {
    self->request_close();
  }
}

void WebWindow::on_destroy(GtkWidget* widget, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  // Keeps the object alive through the teardown even if a handler or unregister drops every other
  // owner.
  auto keep = self->shared_from_this();
  // Cleared first, so run_op refuses new operations and queued ones skip this window.
  self->alive_ = false;
  self->emit_window_event(WindowEvent::Kind::destroyed, nullptr);
  GtkApp& app = *self->app_raw_;
  if (WindowStateStore* store = app.window_states(); store && !store->denied(self->desc_.label))
    store->save(self->desc_.label, self->saved_state());
  // The guard goes before the view's handlers are disconnected and before this object's reference
  // to the view is released.
  self->navigation_.reset();
  g_signal_handlers_disconnect_by_data(self->view_, self);
  g_signal_handlers_disconnect_by_data(self->window_, self);
  app.unregister(*self);
  // Releases the reference taken by ref_sink in create_widgets; environments may still hold the
  // view.
  g_object_unref(self->view_);
  app.window_destroyed(widget);
}

void WebWindow::on_title(GObject*, GParamSpec*, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  if (!self->desc_.on_title_changed) return;
  const char* title = webkit_web_view_get_title(self->view_);
  std::string text = title ? title : "";
  guarded("title handler", [&] { self->desc_.on_title_changed(*self, text); });
}

// --- Geometry ------------------------------------------------------------------------------

WindowState WebWindow::saved_state() {
  std::lock_guard<std::mutex> lock(state_mutex_);
  return state_;
}

gboolean WebWindow::on_configure(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  std::lock_guard<std::mutex> lock(self->state_mutex_);
  // Maximized and fullscreen sizes are not the normal ones; keeping the earlier values lets a
  // restored window come back at its normal size.
  if (self->state_.maximized || self->state_.fullscreen) return FALSE;  // keep the normal size
  int width = 0, height = 0;
  gtk_window_get_size(self->window_, &width, &height);
  std::optional<ReportedPosition> position;
  // On Wayland GTK answers with a made-up place (the frame's shadow offset).
  if (!GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(GTK_WIDGET(self->window_)))) {
    position.emplace();
    gtk_window_get_position(self->window_, &position->x, &position->y);
  }
  record_normal_geometry(self->state_, width, height, position,
                         gtk_window_get_decorated(self->window_));
  return FALSE;
}

gboolean WebWindow::on_state_event(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  std::lock_guard<std::mutex> lock(self->state_mutex_);
  // Both flags follow the new state mask, so leaving maximized clears the flag and on_configure
  // records sizes again.
  self->state_.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  self->state_.fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  return FALSE;
}

gboolean WebWindow::on_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  // Only Ctrl or Ctrl+Shift, counting only the default modifier mask; Shift is allowed since some
  // layouts type '+' with it.
  if ((event->state & gtk_accelerator_get_default_mod_mask()) != GDK_CONTROL_MASK &&
      (event->state & gtk_accelerator_get_default_mod_mask()) !=
          (GDK_CONTROL_MASK | GDK_SHIFT_MASK))
    return FALSE;
  double zoom = webkit_web_view_get_zoom_level(self->view_);
  switch (event->keyval) {
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add:
      // Example: 4.8 × 1.1 = 5.28 is clamped to 5.0; on minus, 0.26 / 1.1 ≈ 0.236 is raised to
      // 0.25.
      zoom = std::min(zoom * kZoomStep, kZoomMax);
      break;
    case GDK_KEY_minus:
    case GDK_KEY_KP_Subtract:
      zoom = std::max(zoom / kZoomStep, kZoomMin);
      break;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
      zoom = 1.0;
      break;
    default:
      return FALSE;
  }
  webkit_web_view_set_zoom_level(self->view_, zoom);
  // TRUE keeps a handled key from reaching the page.
  return TRUE;
}

// --- Operations ----------------------------------------------------------------------------

bool WebWindow::run_op(std::function<void(WebWindow&)> op) {
  // On the main thread the op runs at once; elsewhere it is posted with a strong reference, and
  // the result is whatever post_to_main returns.
  if (on_main_thread()) {
    if (!alive_) return false;
    op(*this);
    return true;
  }
  if (!alive_) return false;
  return post_to_main([self = shared_from_this(), op = std::move(op)] {
    // Checked again on the loop, as the window may have been destroyed while the op waited.
    if (self->alive_) op(*self);
  });
}

bool WebWindow::unminimize() {
  return run_op([](WebWindow& w) { gtk_window_deiconify(w.window_); });
}
bool WebWindow::show() {
  return run_op([](WebWindow& w) { gtk_widget_show(GTK_WIDGET(w.window_)); });
}
bool WebWindow::set_focus() {
  return run_op([](WebWindow& w) { w.app_raw_->present(w.window_); });
}
bool WebWindow::maximize() {
  return run_op([](WebWindow& w) { gtk_window_maximize(w.window_); });
}
bool WebWindow::set_title(const std::string& title) {
  return run_op([title](WebWindow& w) { gtk_window_set_title(w.window_, title.c_str()); });
}
bool WebWindow::navigate(const Url& url) {
  // Hook calls made from here on are for the page this loads.
  const std::uint64_t page = latest_->leave_page();
  return run_op([href = url.href(), page](WebWindow& w) {
    webkit_web_view_load_uri(w.view_, href.c_str());
    w.left_for_page(page);
  });
}
bool WebWindow::eval(const std::string& script) {
  // With no live web process nothing is posted and false is returned.
  if (!web_process_live_) return false;
  return run_op([script](WebWindow& w) {
    webkit_web_view_evaluate_javascript(w.view_, script.data(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  });
}
bool WebWindow::on_window_event(WindowEventHandler handler) {
  if (!alive_) return false;
  // On the loop's thread it holds at once: a close request already waiting in the loop must
  // find it, or the window would close before its handler could prevent it.
  if (on_main_thread()) {
    event_handlers_.push_back(std::move(handler));
    return true;
  }
  return post_to_main([self = shared_from_this(), handler = std::move(handler)]() mutable {
    if (self->alive_) self->event_handlers_.push_back(std::move(handler));
  });
}

// Replaces any earlier watcher; windows created before the call are never reported to it.
void watch_new_windows(WindowWatcher watcher) { g_window_watcher.store(watcher); }

}  // namespace platform::gtk
