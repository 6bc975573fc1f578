// The application on GTK: window registry, the one web context, facilities and process end.
#pragma once

#include <webkit2/webkit2.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/app.h"
#include "platform/gtk/single_instance.h"
#include "platform/window_state.h"

namespace platform::gtk {

class WebWindow;

// What the builder found out about this process when it started.
struct ProcessInfo {
  std::filesystem::path exe;      // /proc/self/exe at start
  std::vector<std::string> argv;  // /proc/self/cmdline, argv[0] included
  Result<std::filesystem::path> resource_dir = Error{"not resolved"};
};
ProcessInfo read_process_info();

class GtkApp : public App {
 public:
  GtkApp(AppConfig config, ProcessInfo process);
  ~GtkApp() override;

  WindowHandle get_window(const std::string& label) override;
  Result<WindowHandle> build_window(WindowDesc desc) override;
  Result<std::filesystem::path> resource_dir() override { return process_.resource_dir; }
  void run_on_main_thread(std::function<void()> work) override;
  void exit(int code) override;
  [[noreturn]] void restart() override;
  void cleanup_before_exit() override;
  Dialogs& dialogs() override;
  ShellOpen& shell_open() override;
  Result<std::unique_ptr<Updater>> updater(std::chrono::milliseconds timeout) override;

  // Assembly, by the builder.
  void set_single_instance(std::unique_ptr<SingleInstance> instance);
  void set_window_states(std::unique_ptr<WindowStateStore> store) { states_ = std::move(store); }
  void set_dialogs(std::unique_ptr<Dialogs> d) { dialogs_ = std::move(d); }
  void set_shell_open(std::unique_ptr<ShellOpen> s) { shell_open_ = std::move(s); }
  void enable_updater() { updater_registered_ = true; }
  void set_web_context(WebKitWebContext* context, WebKitSettings* settings);

  // For windows (main thread).
  WebKitWebContext* web_context() const { return context_; }
  WebKitSettings* web_settings() const { return settings_; }
  WindowStateStore* window_states() const { return states_.get(); }
  const AppConfig& config() const { return config_; }
  void window_created(GtkWidget* toplevel);
  void window_destroyed(GtkWidget* toplevel);
  void unregister(const WebWindow& window);
  std::shared_ptr<WebWindow> window_for_view(WebKitWebView* view);
  // The opener whose "create" request is being answered, while its handler runs.
  WebKitWebView* creating_for() const { return creating_for_; }
  void set_creating_for(WebKitWebView* opener) { creating_for_ = opener; }

  // The web process could not draw with the renderer chosen: a restart uses the CPU renderer.
  void drawing_failed() { drawing_failed_ = true; }

  // Main thread. The token of the second launch whose hand-over is being answered: the window
  // that takes the focus meanwhile presents itself with it (taken once).
  void set_launch_token(ActivationToken token) { launch_token_ = std::move(token); }
  ActivationToken take_launch_token() { return std::exchange(launch_token_, {}); }
  // Raises `window` and gives it the keyboard, with that token when there is one.
  void present(GtkWindow* window);

  // Ends the process after the loop: window states saved, single instance released.
  [[noreturn]] void end_process();

 private:
  void save_window_states();
  void release_single_instance();

  AppConfig config_;
  ProcessInfo process_;
  WebKitWebContext* context_ = nullptr;
  WebKitSettings* settings_ = nullptr;
  std::unique_ptr<WindowStateStore> states_;
  std::unique_ptr<Dialogs> dialogs_;
  std::unique_ptr<ShellOpen> shell_open_;
  bool updater_registered_ = false;

  std::mutex instance_mutex_;
  std::unique_ptr<SingleInstance> single_instance_;

  std::mutex windows_mutex_;
  std::map<std::string, std::shared_ptr<WebWindow>> windows_;

  int live_toplevels_ = 0;  // main thread: every toplevel of the layer, labelled or not
  WebKitWebView* creating_for_ = nullptr;
  ActivationToken launch_token_;  // main thread
  std::atomic<int> exit_code_{-1};
  std::atomic<bool> drawing_failed_{false};
};

}  // namespace platform::gtk
