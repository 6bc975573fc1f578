// A recording fake of the window-shell layer for handler and flow tests. Every call is appended
// to one ordered log ("eval principale: ...", "maximize principale", "exit 1", ...), so tests
// can assert which actions ran in which order. Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "patience.h"
#include "platform/app.h"
#include "platform/url/url.h"

namespace fake {

class FakeApp;

class Log {
 public:
  void add(std::string entry) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      entries_.push_back(std::move(entry));
    }
    cv_.notify_all();
  }
  std::vector<std::string> entries() {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
  }
  // Waits until some entry starts with `prefix`; true when one did in time.
  bool wait_for(const std::string& prefix, std::chrono::milliseconds timeout = patience::kLimit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] {
      for (const auto& e : entries_)
        if (e.rfind(prefix, 0) == 0) return true;
      return false;
    });
  }
  std::size_t count(const std::string& prefix) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t n = 0;
    for (const auto& e : entries_)
      if (e.rfind(prefix, 0) == 0) ++n;
    return n;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> entries_;
};

class FakeWindow : public platform::Window {
 public:
  FakeWindow(std::string label, std::weak_ptr<platform::App> app, std::shared_ptr<Log> log)
      : label_(std::move(label)), app_(std::move(app)), log_(std::move(log)) {}

  const std::string& label() const override { return label_; }
  platform::AppHandle app() const override { return app_.lock(); }
  bool unminimize() override { return record("unminimize " + label_); }
  bool show() override { return record("show " + label_); }
  bool set_focus() override { return record("focus " + label_); }
  bool maximize() override { return record("maximize " + label_); }
  bool set_title(const std::string& title) override {
    return record("title " + label_ + ": " + title);
  }
  bool navigate(const platform::Url& url) override {
    return record("navigate " + label_ + ": " + url.href());
  }
  bool eval(const std::string& script) override {
    log_->add("eval " + label_ + ": " + script);
    return eval_ok;
  }
  // Recorded like eval: the order, the wait for the page's load and the bound are the window
  // shell's.
  bool eval_latest(const std::string&, const std::string& script) override { return eval(script); }
  bool eval_after_load(const std::string& script) override {
    log_->add("eval-after-load " + label_ + ": " + script);
    return eval_ok;
  }
  bool on_window_event(platform::WindowEventHandler handler) override {
    event_handlers.push_back(std::move(handler));
    return record("window-event-handler " + label_);
  }
  // Hands `event` to every handler in the order they were added, as the window shell does.
  void emit(const platform::WindowEvent& event) {
    auto handlers = event_handlers;
    for (auto& handler : handlers) handler(event);
  }
  // A close request; true when a handler kept the window open.
  bool close_prevented() {
    bool prevent = false;
    emit({platform::WindowEvent::Kind::close_requested, &prevent});
    return prevent;
  }

  bool eval_ok = true;
  bool ops_ok = true;
  std::vector<platform::WindowEventHandler> event_handlers;
  platform::WindowDesc desc;

 private:
  bool record(std::string entry) {
    log_->add(std::move(entry));
    return ops_ok;
  }
  std::string label_;
  std::weak_ptr<platform::App> app_;
  std::shared_ptr<Log> log_;
};

class FakeDialogs : public platform::Dialogs {
 public:
  explicit FakeDialogs(std::shared_ptr<Log> log) : log_(std::move(log)) {}
  bool show_blocking(const platform::MessageDialog& d) override {
    log_->add("dialog-blocking " + describe(d));
    return next_answer();
  }
  void show(const platform::MessageDialog& d, std::function<void(bool)> on_answer) override {
    log_->add("dialog " + describe(d));
    bool ok = next_answer();
    std::thread([on_answer = std::move(on_answer), ok, log = log_] {
      if (on_answer) on_answer(ok);
      log->add("answered dialog");  // lets tests wait for a callback that does nothing visible
    }).detach();
  }
  // Answers given to the next dialogs, in order; false once they run out.
  void answer(std::vector<bool> answers) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.insert(answers_.end(), answers.begin(), answers.end());
  }

 private:
  static std::string describe(const platform::MessageDialog& d) {
    std::string s = (d.kind == platform::MessageDialog::Kind::warning ? "warning" : "info");
    s += " [" + d.title + "] " + d.text;
    if (d.ok_cancel_labels)
      s += " {" + d.ok_cancel_labels->first + "|" + d.ok_cancel_labels->second + "}";
    return s;
  }
  bool next_answer() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (answers_.empty()) return false;
    bool a = answers_.front();
    answers_.pop_front();
    return a;
  }
  std::shared_ptr<Log> log_;
  std::mutex mutex_;
  std::deque<bool> answers_;
};

class FakeShellOpen : public platform::ShellOpen {
 public:
  explicit FakeShellOpen(std::shared_ptr<Log> log) : log_(std::move(log)) {}
  bool open_url(const std::string& url) override {
    log_->add("open-url " + url);
    return true;
  }
  bool open_path(const std::filesystem::path& path) override {
    log_->add("open-path " + path.string());
    return true;
  }

 private:
  std::shared_ptr<Log> log_;
};

class FakeApp : public platform::App {
 public:
  static std::shared_ptr<FakeApp> create() { return std::shared_ptr<FakeApp>(new FakeApp()); }

  std::shared_ptr<Log> log = std::make_shared<Log>();
  FakeDialogs fake_dialogs{log};
  FakeShellOpen fake_shell_open{log};
  bool build_ok = true;
  std::filesystem::path resources = "/opt/ombelune";
  // Runs when a thread asks for room on the main thread (nothing is logged by default).
  // What updater() hands out; nullptr reports an error.
  std::function<platform::Result<std::unique_ptr<platform::Updater>>()> make_updater;

  // Adds a window as if the layer had built it.
  std::shared_ptr<FakeWindow> add_window(const std::string& label) {
    auto w = std::make_shared<FakeWindow>(label, weak_from_this(), log);
    std::lock_guard<std::mutex> lock(mutex_);
    windows_[label] = w;
    return w;
  }
  void remove_window(const std::string& label) {
    std::lock_guard<std::mutex> lock(mutex_);
    windows_.erase(label);
  }
  std::shared_ptr<FakeWindow> fake_window(const std::string& label) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second;
  }

  platform::WindowHandle get_window(const std::string& label) override {
    return fake_window(label);
  }
  platform::Result<platform::WindowHandle> build_window(platform::WindowDesc desc) override {
    log->add("build " + desc.label + ": " + desc.url);
    if (!build_ok) return platform::Error{"build refused"};
    auto w = add_window(desc.label);
    w->desc = std::move(desc);
    return platform::WindowHandle(w);
  }
  platform::Result<std::filesystem::path> resource_dir() override { return resources; }
  void run_on_main_thread(std::function<void()> work) override { work(); }
  void exit(int code) override { log->add("exit " + std::to_string(code)); }
  [[noreturn]] void restart() override {
    log->add("restart");
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  void cleanup_before_exit() override { log->add("cleanup"); }
  platform::Dialogs& dialogs() override { return fake_dialogs; }
  platform::ShellOpen& shell_open() override { return fake_shell_open; }
  platform::Result<std::unique_ptr<platform::Updater>> updater(
      std::chrono::milliseconds timeout) override {
    log->add("updater " + std::to_string(timeout.count()) + "ms");
    if (!make_updater) return platform::Error{"no updater"};
    return make_updater();
  }

 private:
  FakeApp() = default;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<FakeWindow>> windows_;
};

}  // namespace fake
