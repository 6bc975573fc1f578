#include "backend/backend_control.h"

#include <utility>

#include "platform/base/fatal.h"
#include "platform/base/wait_clock.h"

namespace backend {
namespace {

using Clock = std::chrono::steady_clock;

// now + `seconds`; a sum past the clock's range is a broken invariant.
Clock::time_point deadline_after(std::uint64_t seconds) {
  const Clock::time_point now = platform::wait_clock().now();
  const auto room =
      std::chrono::duration_cast<std::chrono::seconds>(Clock::time_point::max() - now);
  if (seconds > static_cast<std::uint64_t>(room.count())) platform::fatal("deadline overflow");
  return now + std::chrono::seconds(static_cast<std::chrono::seconds::rep>(seconds));
}

}  // namespace

void send_backend_command(BackendControl& control, std::string_view command) {
  std::string line(command);
  line += '\n';
  control.stdin_pipe.with([&](std::optional<platform::UniqueFd>& pipe) {
    // A backend that has already ended makes the write fail; the command is then lost.
    if (pipe && pipe->valid()) platform::write_all(pipe->get(), line);
  });
}

void stop_backend(BackendControl& control, std::uint64_t timeout_seconds) {
  send_backend_command(control, "ARRET");
  // Closing our end lets the backend read the end of its input right after the command.
  control.stdin_pipe.take();

  // Held for the whole wait: a concurrent stop waits here, then finds no process.
  control.child.with([&](std::optional<platform::ChildProcess>& held) {
    std::optional<platform::ChildProcess> process = std::exchange(held, std::nullopt);
    if (!process) return;
    const Clock::time_point deadline = deadline_after(timeout_seconds);
    while (platform::wait_clock().now() < deadline) {
      if (process->try_wait()) return;
      platform::wait_clock().sleep_for(kPollInterval);
    }
    process->kill();
  });
}

bool request_backup(BackendControlRef control, std::chrono::seconds wait) {
  std::optional<BackupReplyReceiver> receiver = control->backup_replies.take();
  // Absent: another request is waiting for its answer right now.
  if (!receiver) return false;

  // An answer counts only for the request it follows: one left from a request that timed out,
  // or a late second answer, must not confirm this backup before an install touches the data.
  receiver->discard_queued();
  send_backend_command(*control, "SAUVEGARDE");
  const auto seconds = wait.count() < 0 ? 0 : static_cast<std::uint64_t>(wait.count());
  std::optional<std::string> reply = receiver->receive_until(deadline_after(seconds));
  const bool confirmed = reply && *reply == "SAUVEGARDE_OK";

  control->backup_replies.exchange(std::move(receiver));
  return confirmed;
}

void stop_backend_for_update(BackendControlRef control) {
  stop_backend(*control, kUpdateStopSeconds);
}

}  // namespace backend
