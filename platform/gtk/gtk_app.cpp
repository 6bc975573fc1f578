#include "platform/gtk/gtk_app.h"

#include <gdk/gdkwayland.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/base/fatal.h"
#include "platform/gtk/main_thread.h"
#include "platform/gtk/portable/renderer_choice.h"
#include "platform/gtk/web_window.h"
#include "platform/os/process.h"

namespace platform::gtk {

namespace fs = std::filesystem;

namespace {

// Ends gtk_main from a source of default priority, never higher. On Wayland, GDK's event source
// prepares a read of the display before the loop polls and finishes it in its check, and GLib
// skips the check of every source below the priority of one that is ready: a quit from a higher
// priority leaves that read open, and the round trip that gtk_main makes on its way out
// (gdk_flush) then waits for it for ever. At default priority GDK's check runs in the same turn.
void quit_main_loop() {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer) -> gboolean {
        if (gtk_main_level() > 0) gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
}

}  // namespace

ProcessInfo read_process_info() {
  ProcessInfo info;
  std::error_code ec;
  info.exe = fs::read_symlink("/proc/self/exe", ec);
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (std::size_t pos = 0; pos < all.size();) {
    auto end = all.find('\0', pos);
    if (end == std::string::npos) end = all.size();
    info.argv.push_back(all.substr(pos, end - pos));
    pos = end + 1;
  }
  if (ec) {
    info.resource_dir = Error{"cannot resolve the program's path: " + ec.message()};
  } else {
    fs::path dir = fs::canonical(info.exe.parent_path(), ec);
    if (ec)
      info.resource_dir = Error{"cannot resolve the program's folder: " + ec.message()};
    else
      info.resource_dir = dir;
  }
  return info;
}

GtkApp::GtkApp(AppConfig config, ProcessInfo process)
    : config_(std::move(config)), process_(std::move(process)) {}

GtkApp::~GtkApp() {
  if (settings_) g_object_unref(settings_);
  if (context_) g_object_unref(context_);
}

void GtkApp::set_web_context(WebKitWebContext* context, WebKitSettings* settings) {
  context_ = context;
  settings_ = settings;
}

void GtkApp::set_single_instance(std::unique_ptr<SingleInstance> instance) {
  std::lock_guard<std::mutex> lock(instance_mutex_);
  single_instance_ = std::move(instance);
}

WindowHandle GtkApp::get_window(const std::string& label) {
  std::lock_guard<std::mutex> lock(windows_mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

Result<WindowHandle> GtkApp::build_window(WindowDesc desc) {
  if (!on_main_thread()) return Error{"windows are built on the main thread"};
  if (get_window(desc.label)) return Error{"a window labelled \"" + desc.label + "\" exists"};
  std::string label = desc.label;
  auto built =
      WebWindow::build(std::static_pointer_cast<GtkApp>(shared_from_this()), std::move(desc));
  if (!built) return Error{built.error()};
  std::lock_guard<std::mutex> lock(windows_mutex_);
  windows_[label] = built.value();
  return WindowHandle(built.value());
}

void GtkApp::unregister(const WebWindow& window) {
  std::lock_guard<std::mutex> lock(windows_mutex_);
  auto it = windows_.find(window.label());
  if (it != windows_.end() && it->second.get() == &window) windows_.erase(it);
}

std::shared_ptr<WebWindow> GtkApp::window_for_view(WebKitWebView* view) {
  std::lock_guard<std::mutex> lock(windows_mutex_);
  for (auto& [label, window] : windows_)
    if (window->view() == view) return window;
  return nullptr;
}

void GtkApp::window_created(GtkWidget*) { ++live_toplevels_; }

// The program ends normally when its last window has closed.
void GtkApp::window_destroyed(GtkWidget*) {
  if (--live_toplevels_ == 0 && gtk_main_level() > 0) quit_main_loop();
}

void GtkApp::present(GtkWindow* window) {
  const ActivationToken token = take_launch_token();
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  if (GDK_IS_WAYLAND_DISPLAY(display)) {
    // GDK activates the window with the display's startup id, taken at the next focus
    // (gtk_window_present): the launcher's token instead of one made with an old serial.
    const std::string& id = token.xdg_activation.empty() ? token.startup_id : token.xdg_activation;
    if (!id.empty()) gdk_wayland_display_set_startup_notification_id(display, id.c_str());
  } else if (!token.startup_id.empty()) {
    // X11: the launch's time lets the window manager raise it; the launcher's feedback ends.
    gtk_window_set_startup_id(window, token.startup_id.c_str());
  }
  gtk_window_present(window);
}

void GtkApp::run_on_main_thread(std::function<void()> work) {
  if (!post_to_main(std::move(work))) return;  // the process is ending
}

void GtkApp::exit(int code) {
  int unset = -1;
  exit_code_.compare_exchange_strong(unset, code);  // the first request decides
  stop_accepting_main_work();
  quit_main_loop();
}

void GtkApp::end_process() {
  stop_accepting_main_work();
  int code = exit_code_.load();
  cleanup_before_exit();
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code < 0 ? 0 : code);
}

void GtkApp::save_window_states() {
  if (!states_) return;
  std::vector<std::shared_ptr<WebWindow>> windows;
  {
    std::lock_guard<std::mutex> lock(windows_mutex_);
    for (auto& [label, window] : windows_) windows.push_back(window);
  }
  for (auto& window : windows)
    if (window->alive() && !states_->denied(window->label()))
      states_->save(window->label(), window->saved_state());
}

void GtkApp::release_single_instance() {
  std::lock_guard<std::mutex> lock(instance_mutex_);
  if (single_instance_) {
    single_instance_->release();
    single_instance_.reset();
  }
}

// Window geometry is kept current under a lock by the main thread, so this runs on any thread.
void GtkApp::cleanup_before_exit() {
  save_window_states();
  release_single_instance();
}

void GtkApp::restart() {
  stop_accepting_main_work();
  cleanup_before_exit();  // the new process must find the lock free and the geometry saved
  std::vector<char*> argv;
  for (auto& arg : process_.argv) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // As this process received it: switches it set for its own engine are not the user's.
  std::vector<std::string> env_texts = inherited_environment();
  if (drawing_failed_) {
    const std::string name = std::string(kRendererVariable) + "=";
    std::erase_if(env_texts, [&](const std::string& text) { return text.rfind(name, 0) == 0; });
    env_texts.push_back(name + kCpuRendererValue);
  }
  std::vector<char*> envp;
  for (auto& text : env_texts) envp.push_back(text.data());
  envp.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, process_.exe.c_str(), nullptr, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  std::fflush(stdout);
  if (rc != 0) {
    // Ending "normally" here would look like a restart that worked.
    std::fprintf(stderr, "restart failed: %s: %s\n", process_.exe.c_str(), std::strerror(rc));
    std::fflush(stderr);
    _exit(1);
  }
  std::fflush(stderr);
  _exit(0);
}

Dialogs& GtkApp::dialogs() {
  if (!dialogs_) fatal("the dialog facility is not registered");
  return *dialogs_;
}

ShellOpen& GtkApp::shell_open() {
  if (!shell_open_) fatal("the shell-open facility is not registered");
  return *shell_open_;
}

Result<std::unique_ptr<Updater>> GtkApp::updater(std::chrono::milliseconds timeout) {
  if (!updater_registered_) return Error{"the updater facility is not registered"};
  return build_updater(config_.updater, timeout);
}

}  // namespace platform::gtk
