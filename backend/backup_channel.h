// The backup-reply channel: an unbounded FIFO of texts from the output reader to request_backup.
// Releasing the sender disconnects it: a receive on an empty channel then fails at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace backend {

class BackupChannelState;

class BackupReplySender {
 public:
  explicit BackupReplySender(std::shared_ptr<BackupChannelState> state);
  BackupReplySender(BackupReplySender&&) noexcept = default;
  // Assigning over a sender releases (disconnects) the one it held.
  BackupReplySender& operator=(BackupReplySender&& other) noexcept;
  ~BackupReplySender();
  // False when the receiving end is gone.
  bool send(std::string text);

 private:
  std::shared_ptr<BackupChannelState> state_;
};

class BackupReplyReceiver {
 public:
  explicit BackupReplyReceiver(std::shared_ptr<BackupChannelState> state);
  BackupReplyReceiver(BackupReplyReceiver&&) noexcept = default;
  BackupReplyReceiver& operator=(BackupReplyReceiver&& other) noexcept;
  ~BackupReplyReceiver();
  // The oldest text, waiting until `deadline` at most; nothing on time-out or disconnection.
  std::optional<std::string> receive_until(std::chrono::steady_clock::time_point deadline);
  // Drops the texts that wait: answers to earlier requests, or unasked ones.
  void discard_queued();

 private:
  std::shared_ptr<BackupChannelState> state_;
};

struct BackupChannel {
  BackupReplySender sender;
  BackupReplyReceiver receiver;
};
BackupChannel make_backup_channel();

}  // namespace backend
