// Backend supervision: the control record, the commands to the backend, the output reader,
// the close request and the safe close.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "backend/backup_channel.h"
#include "platform/app.h"
#include "platform/base/guarded.h"
#include "platform/os/process.h"

namespace backend {

// Set once by whoever begins a quit, a backend-requested restart or an update installation.
inline std::atomic<bool> QUITTING{false};
// One extra web origin that the navigation policy treats as internal; written by the reader.
inline platform::Guarded<std::optional<std::string>> EXTRA_ALLOWED_ORIGIN;

inline constexpr std::chrono::milliseconds kPollInterval{250};
inline constexpr std::uint64_t kQuitStopSeconds = 90;
inline constexpr std::uint64_t kUpdateStopSeconds = 120;
inline constexpr std::chrono::seconds kBackupWait{1800};

// The one record of the running backend; one lock per field, never two held at once.
struct BackendControl {
  platform::Guarded<std::optional<platform::ChildProcess>> child;
  platform::Guarded<std::optional<platform::UniqueFd>> stdin_pipe;
  platform::Guarded<std::optional<std::string>> backend_origin;
  platform::Guarded<std::optional<BackupReplyReceiver>> backup_replies;
  // The stop used by a quit and by a restart; set by whoever makes the record, before it is
  // shared.
  std::uint64_t quit_stop_seconds = kQuitStopSeconds;
};
using BackendControlRef = std::shared_ptr<BackendControl>;

void send_backend_command(BackendControl& control, std::string_view command);
void stop_backend(BackendControl& control, std::uint64_t timeout_seconds);
bool request_backup(BackendControlRef control, std::chrono::seconds wait = kBackupWait);
void stop_backend_for_update(BackendControlRef control);

// The output reader thread's start record; the thread owns all four.
struct ReaderStart {
  platform::AppHandle app;
  BackupReplySender backup_reply_sender;
  BackendControlRef control;
  platform::UniqueFd stdout_read;
};
void read_backend_output(ReaderStart start);
[[noreturn]] void restart_after_backend_request(platform::AppHandle app, BackendControlRef control);

// Close request of the main window and the quit-confirmation overlay.
void on_main_window_event(const platform::AppHandle& app, const platform::WindowHandle& main_window,
                          const platform::WindowEvent& event);
// The overlay script filled with the texts of `language` ("ar", "en", anything else: French).
std::string quit_overlay_script(std::string_view language);

void begin_safe_close(platform::App& app);
void finish_safe_close(platform::AppHandle app);

}  // namespace backend
