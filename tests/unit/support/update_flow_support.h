// Test support for the update flows: a backend at the other end of a real BackendControl (its
// standard input is a pipe that a thread reads; it answers backups through the real channel),
// a scripted updater, and helpers that read the recording fake's log.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "backend/backend_control.h"
#include "fake_app.h"
#include "platform/updater.h"
#include "shell/shell.h"
#include "update_support.h"
#include "updates/progress_card.h"
#include "updates/updates.h"

namespace update_flow_support {

// A real backend process at the other end of a real BackendControl: `tee` copies every command
// line it receives into a file and back to us; a thread logs each as "backend: LINE" and answers
// "SAUVEGARDE" with `backup_answer` through the backup channel, as the output reader does. The
// process ends when its input closes, so once a stop has returned the file holds all it got.
class FakeBackend {
 public:
  FakeBackend(std::shared_ptr<fake::Log> log, std::string backup_answer)
      : control(std::make_shared<backend::BackendControl>()),
        input_file(folder_->path() / "backend-input") {
    platform::ProcessSpec spec;
    spec.program = "/usr/bin/tee";
    spec.args = {input_file.string()};
    spec.stdin_mode = platform::Stdio::pipe;
    spec.stdout_mode = platform::Stdio::pipe;
    auto spawned = platform::spawn_process(spec);
    if (!spawned) throw std::runtime_error("cannot start tee: " + spawned.error());
    auto channel = backend::make_backup_channel();
    control->child.exchange(std::move(spawned->child));
    control->stdin_pipe.exchange(std::move(spawned->stdin_write));
    control->backup_replies.exchange(std::move(channel.receiver));
    // The thread owns what it uses (the folder too, so it lasts as long as the process): a flow
    // that never returns may outlive the test.
    reader_ = std::thread(
        [log, answer = std::move(backup_answer), folder = folder_,
         out = std::make_shared<platform::UniqueFd>(std::move(spawned->stdout_read)),
         sender = std::make_shared<backend::BackupReplySender>(std::move(channel.sender))] {
          std::string line;
          char ch;
          while (::read(out->get(), &ch, 1) == 1) {
            if (ch != '\n') {
              line += ch;
              continue;
            }
            // Whether the stop began once the quit was under way: otherwise the output reader
            // would take the backend's end for a crash.
            if (line == "ARRET")
              log->add(std::string("quitting at ARRET: ") +
                       (backend::QUITTING.load() ? "yes" : "no"));
            log->add("backend: " + line);
            if (line == "SAUVEGARDE") sender->send(answer);
            line.clear();
          }
        });
  }

  // Ends the process if no stop did, so the reader lets go of the folder and it is removed
  // rather than left behind when the test program exits.
  ~FakeBackend() {
    control->stdin_pipe.take();
    if (auto child = control->child.take()) {
      child->kill();
      child->wait();
    }
    reader_.join();
  }
  FakeBackend(const FakeBackend&) = delete;
  FakeBackend& operator=(const FakeBackend&) = delete;

  // What the backend has received so far.
  std::string received() const {
    std::ifstream in(input_file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::shared_ptr<update_support::TempDir> folder_ = std::make_shared<update_support::TempDir>();
  backend::BackendControlRef control;
  std::filesystem::path input_file;

 private:
  std::thread reader_;
};

// A scripted updater; every call is logged in the app's log.
struct UpdaterScript {
  platform::Result<std::optional<platform::Release>> check = std::optional<platform::Release>();
  // Pieces handed to the chunk callback, with the total they announce.
  std::vector<std::size_t> pieces;
  std::optional<std::uint64_t> total;
  std::optional<std::string> download_error;
  // Install: an error, or (when absent) a start that never returns, as the real process ends.
  std::optional<std::string> install_error = "cannot start the installer";
  // Whose received commands the install entry shows.
  const FakeBackend* backend = nullptr;

  static UpdaterScript offering(platform::Result<std::optional<platform::Release>> check) {
    UpdaterScript script;
    script.check = std::move(check);
    return script;
  }
  UpdaterScript& download(std::vector<std::size_t> p, std::optional<std::uint64_t> t) {
    pieces = std::move(p);
    total = t;
    return *this;
  }
  UpdaterScript& download_fails(std::string error) {
    download_error = std::move(error);
    return *this;
  }
  UpdaterScript& watching(const FakeBackend& b) {
    backend = &b;
    return *this;
  }
  UpdaterScript& installer_starts() {
    install_error.reset();
    return *this;
  }
};

class ScriptedUpdater : public platform::Updater {
 public:
  ScriptedUpdater(UpdaterScript script, std::shared_ptr<fake::Log> log)
      : script_(std::move(script)), log_(std::move(log)) {}

  platform::Result<std::optional<platform::Release>> check() override {
    log_->add("check");
    return script_.check;
  }
  platform::Result<std::vector<std::uint8_t>> download_and_verify(
      const platform::Release& release, const platform::ChunkCallback& on_chunk) override {
    log_->add("download " + release.download_url);
    std::vector<std::uint8_t> bytes;
    for (auto piece : script_.pieces) {
      on_chunk(piece, script_.total);
      bytes.resize(bytes.size() + piece, 0x5a);
    }
    if (script_.download_error) return platform::Error{*script_.download_error};
    return bytes;
  }
  platform::Status install(const std::vector<std::uint8_t>& installer,
                           const std::function<void()>& before_exit) override {
    std::string entry = "install " + std::to_string(installer.size()) +
                        " bytes, quitting=" + (backend::QUITTING.load() ? "1" : "0");
    if (script_.backend) entry += ", backend got: " + script_.backend->received();
    log_->add(entry);
    if (script_.install_error) return platform::Error{*script_.install_error};
    before_exit();
    log_->add("installer started");
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }

 private:
  UpdaterScript script_;
  std::shared_ptr<fake::Log> log_;
};

inline void use_updater(fake::FakeApp& app, UpdaterScript script) {
  auto log = app.log;
  app.make_updater = [script, log]() -> platform::Result<std::unique_ptr<platform::Updater>> {
    return std::unique_ptr<platform::Updater>(std::make_unique<ScriptedUpdater>(script, log));
  };
}

// What the layer is asked to evaluate for a card update, a removal and a hook, read off a
// scratch fake so that the tests do not depend on the scripts' text.
inline std::string card_entry(std::string_view text, double percent, std::string_view detail) {
  auto scratch = fake::FakeApp::create();
  scratch->add_window(std::string(shell::kMainLabel));
  updates::show_update_progress(*scratch, text, percent, detail);
  auto entries = scratch->log->entries();
  return entries.empty() ? "(no card)" : entries.back();
}
inline std::string hide_entry() {
  auto scratch = fake::FakeApp::create();
  scratch->add_window(std::string(shell::kMainLabel));
  updates::hide_update_progress(*scratch);
  auto entries = scratch->log->entries();
  return entries.empty() ? "(no removal)" : entries.back();
}
inline std::string fermeture_entry() {
  return "eval " + std::string(shell::kMainLabel) + ": " + shell::page_hook_script("fermeture", "");
}

inline std::string dialog_entry(
    bool blocking, bool warning, std::string_view title, std::string_view text,
    std::optional<std::pair<std::string_view, std::string_view>> buttons = std::nullopt) {
  std::string s = blocking ? "dialog-blocking " : "dialog ";
  s += warning ? "warning" : "info";
  s += " [" + std::string(title) + "] " + std::string(text);
  if (buttons) s += " {" + std::string(buttons->first) + "|" + std::string(buttons->second) + "}";
  return s;
}

// Position of the first entry equal to `entry`, or -1.
inline long position(const std::vector<std::string>& log, const std::string& entry) {
  for (std::size_t i = 0; i < log.size(); ++i)
    if (log[i] == entry) return static_cast<long>(i);
  return -1;
}

// Asserts that every entry is present and that they come in this order.
inline void expect_in_order(const std::vector<std::string>& log,
                            const std::vector<std::string>& expected) {
  long last = -1;
  for (const auto& entry : expected) {
    long at = position(log, entry);
    EXPECT_GE(at, 0) << "missing: " << entry;
    if (at >= 0) {
      EXPECT_GT(at, last) << "out of order: " << entry;
      last = at;
    }
  }
}

inline std::string dump(const std::vector<std::string>& log) {
  std::string s;
  for (const auto& e : log) s += "  " + e.substr(0, 160) + "\n";
  return s;
}

}  // namespace update_flow_support
