// The window shell as the subsystems see it: the application, its windows and facilities.
// Only platform/gtk/ (and a recording fake in tests) implements it.
//
// Threads: handlers run on the main thread and must return at once. Window operations may be
// called from any thread; off the main thread they are queued to it in call order and nothing
// waits for the page.
#pragma once

#include <any>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

#include "platform/base/result.h"
#include "platform/updater.h"
#include "platform/window_state.h"

namespace platform {

class App;
class Window;
class Url;
class AssetProvider;
using AppHandle = std::shared_ptr<App>;
using WindowHandle = std::shared_ptr<Window>;

struct LogicalSize {
  double width = 0;
  double height = 0;
};
struct LogicalPosition {
  double x = 0;
  double y = 0;
};
struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // rows top to bottom, R G B A
};

// The web-view environment of an opener: a new view built with it shares the opener's process,
// profile and scripts (WebKit's related view). Opaque to the subsystems.
struct WebViewEnvironment {
  std::shared_ptr<void> impl;
};

struct NewWindowRequest {
  std::optional<LogicalSize> size;
  std::optional<LogicalPosition> position;
  WebViewEnvironment opener;
};

struct NewWindowDecision {
  enum class Kind { deny, create, allow_default };
  Kind kind = Kind::deny;
  WindowHandle window;  // for create

  static NewWindowDecision deny() { return {Kind::deny, nullptr}; }
  static NewWindowDecision create(WindowHandle w) { return {Kind::create, std::move(w)}; }
  static NewWindowDecision allow_default() { return {Kind::allow_default, nullptr}; }
};

struct DownloadEvent {
  enum class Kind { started, finished };
  Kind kind = Kind::started;
  std::string url;
  // started: the destination the engine will use (a handler may change it);
  // finished: the saved file, when there is one.
  std::optional<std::filesystem::path> path;
  bool success = false;  // finished only
};

// Why a window's web process could not show its first page, for cannot_draw.
struct DrawingFailure {
  enum class End { crashed, memory_exceeded, ended_by_program };
  enum class Renderer { gpu, cpu };
  End end = End::crashed;
  Renderer renderer = Renderer::gpu;  // the one the process drew with
};

struct WindowEvent {
  // drawing_failed: the window's web process ended before it showed any page, on a renderer
  // that may not draw here; a restart of the program uses the CPU renderer.
  // cannot_draw: the same with no other renderer left to try; the window stays empty.
  enum class Kind { close_requested, destroyed, drawing_failed, cannot_draw, other };
  Kind kind = Kind::other;
  // For close_requested: set to true to keep the window open.
  bool* prevent_close = nullptr;
  // For cannot_draw.
  DrawingFailure failure = {};
};

using NavigationHandler = std::function<bool(const Url& url)>;
using NewWindowHandler =
    std::function<NewWindowDecision(const Url& url, NewWindowRequest& request)>;
using TitleHandler = std::function<void(Window& window, const std::string& title)>;
using DownloadHandler = std::function<bool(Window& window, DownloadEvent& event)>;
using WindowEventHandler = std::function<void(const WindowEvent& event)>;

struct WindowDesc {
  std::string label;
  enum class UrlKind { asset, external };
  UrlKind url_kind = UrlKind::asset;
  std::string url;  // asset: a table path such as "index.html"; external: a whole URL
  std::string title;
  std::optional<LogicalSize> inner_size;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<LogicalPosition> position;
  bool center = false;
  std::optional<Rgba> window_background;
  std::optional<Rgba> webview_background;
  std::optional<WebViewEnvironment> environment;
  std::vector<std::string> init_scripts;  // main frame only, before the page's scripts
  bool zoom_hotkeys = false;
  NavigationHandler on_navigation;
  NewWindowHandler on_new_window;
  DownloadHandler on_download;
  TitleHandler on_title_changed;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual AppHandle app() const = 0;
  // Each returns false when the window is gone or the request could not be queued.
  virtual bool unminimize() = 0;
  virtual bool show() = 0;
  virtual bool set_focus() = 0;
  virtual bool maximize() = 0;
  virtual bool set_title(const std::string& title) = 0;
  virtual bool navigate(const Url& url) = 0;
  // Fire and forget; false only when the evaluation cannot be dispatched.
  virtual bool eval(const std::string& script) = 0;
  // Like eval, for a call of a page hook (`kind` names the hook). Every call is evaluated, in
  // call order, once the page that the window shows when it is made has finished loading; a
  // call made before a navigate() is for the page left, and is dropped if that page is gone
  // before it could be evaluated. Never waits, whatever the page is doing. The calls sent and
  // not answered and the calls waiting are bounded; once the waiting ones fill their bound (the
  // page has stopped answering), a new call replaces the latest waiting call of its kind and
  // goes last, so the page still ends on each kind's latest call, kinds in the order of their
  // latest calls (platform/gtk/portable/latest_calls.h).
  virtual bool eval_latest(const std::string& kind, const std::string& script) = 0;
  // Like eval, but once the page now loading has finished loading (at once when none is):
  // for a message to a page that is still on its way.
  virtual bool eval_after_load(const std::string& script) = 0;
  // On the main loop's thread, takes effect at once; from another thread, when the loop handles
  // the queued request.
  virtual bool on_window_event(WindowEventHandler handler) = 0;
};

struct MessageDialog {
  enum class Kind { info, warning };
  std::string title;
  std::string text;
  Kind kind = Kind::info;
  // Two custom buttons in the OK and Cancel roles; otherwise one OK button.
  std::optional<std::pair<std::string, std::string>> ok_cancel_labels;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Waits for the answer (never call on the main thread): true when the OK-role button was chosen.
  virtual bool show_blocking(const MessageDialog& dialog) = 0;
  // Returns at once; `on_answer` runs on a thread of its own with the same meaning.
  virtual void show(const MessageDialog& dialog, std::function<void(bool ok)> on_answer) = 0;
};

class ShellOpen {
 public:
  virtual ~ShellOpen() = default;
  // Opens a URL, or a file path, with the system's default handler. False on failure.
  virtual bool open_url(const std::string& url) = 0;
  virtual bool open_path(const std::filesystem::path& path) = 0;
};

class App : public std::enable_shared_from_this<App> {
 public:
  virtual ~App() = default;

  virtual WindowHandle get_window(const std::string& label) = 0;
  // Main thread only. The web view has begun loading its first page when this returns.
  virtual Result<WindowHandle> build_window(WindowDesc desc) = 0;
  virtual Result<std::filesystem::path> resource_dir() = 0;
  virtual void run_on_main_thread(std::function<void()> work) = 0;
  // Ends the event loop and the process with `code`; callable from any thread, returns at once.
  virtual void exit(int code) = 0;
  // Starts the same executable with the same arguments and ends this process. Never returns.
  [[noreturn]] virtual void restart() = 0;
  // What the shell must do before the process ends outside the event loop (installer start).
  virtual void cleanup_before_exit() = 0;

  virtual Dialogs& dialogs() = 0;
  virtual ShellOpen& shell_open() = 0;
  virtual Result<std::unique_ptr<Updater>> updater(std::chrono::milliseconds timeout) = 0;

  // Managed state, one value per type. The first value stored for a type stays.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard<std::mutex> lock(state_mutex_);
    return state_.emplace(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(value)))
        .second;
  }
  template <class T>
  std::shared_ptr<T> state() {
    std::lock_guard<std::mutex> lock(state_mutex_);
    auto it = state_.find(std::type_index(typeid(T)));
    return it == state_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

  AppHandle handle() { return shared_from_this(); }

 private:
  std::mutex state_mutex_;
  std::map<std::type_index, std::shared_ptr<void>> state_;
};

// What the window shell needs of the application before it builds it.
struct AppConfig {
  std::string identifier;  // names the per-user folders and the single instance
  std::string product_name;
  std::string version;
  std::string content_security_policy;
  std::shared_ptr<const AssetProvider> assets;
  std::vector<Image> window_icons;  // every window's, smallest first
  UpdaterConfig updater;
};

using SecondInstanceHandler =
    std::function<void(const AppHandle& app, std::vector<std::string> args, std::string cwd)>;
using SetupHook = std::function<Status(App& app)>;

// Assembles the application; facilities are initialised in registration order.
class AppBuilder {
 public:
  virtual ~AppBuilder() = default;
  virtual void register_single_instance(SecondInstanceHandler on_second_instance) = 0;
  virtual void register_window_state(WindowStateOptions options) = 0;
  virtual void register_dialogs() = 0;
  virtual void register_shell_open() = 0;
  virtual void register_process() = 0;
  virtual void register_updater() = 0;
  virtual void set_setup(SetupHook setup) = 0;
  // Builds the event loop and initialises the facilities. A second launch hands over its
  // arguments and ends with code 0 in here.
  virtual Result<AppHandle> build(AppConfig config) = 0;
  // Runs the event loop; the process ends inside it.
  [[noreturn]] virtual void run(AppHandle app) = 0;
};

std::unique_ptr<AppBuilder> new_app_builder();

}  // namespace platform
