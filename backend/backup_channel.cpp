/*
 * Implements the backup-reply channel as one shared state object held by a sender handle and a
 * receiver handle. The output reader's sender appends texts to a mutex-guarded deque and wakes
 * waiters; request_backup's receiver waits for the front text until a deadline. Each handle marks
 * its side gone when it is destroyed or assigned over. After that, a send with no receiver returns
 * false, and a receiver waiting on an empty queue wakes at once when the sender is gone.
 * make_backup_channel builds both handles over the same state.
 */
#include "backend/backup_channel.h"

#include <utility>

#include "platform/base/wait_clock.h"

namespace backend {

class BackupChannelState {
 public:
  bool send(std::string text) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Once the receiver is released nothing more is queued, so texts cannot pile up with no
      // reader.
      if (!receiver_alive_) return false;
      queue_.push_back(std::move(text));
    }
    // Notified after the lock is dropped, so a woken receiver does not block straight away on the
    // mutex.
    ready_.notify_all();
    return true;
  }

  std::optional<std::string> receive_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Wakes on a queued text or a released sender. A text already queued is still returned after
    // the sender is gone. On time-out with an empty queue the check below gives nullopt.
    platform::wait_clock().wait_until(ready_, lock, deadline,
                                      [&] { return !queue_.empty() || !sender_alive_; });
    if (queue_.empty()) return std::nullopt;
    std::string text = std::move(queue_.front());
    queue_.pop_front();
    return text;
  }

  void discard_queued() {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.clear();
  }

  void release_sender() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      sender_alive_ = false;
    }
    ready_.notify_all();
  }

  void release_receiver() {
    std::lock_guard<std::mutex> lock(mutex_);
    receiver_alive_ = false;
    // Texts still queued can no longer be read by anyone, so they are dropped here.
    queue_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> queue_;
  bool sender_alive_ = true;
  bool receiver_alive_ = true;
};

BackupReplySender::BackupReplySender(std::shared_ptr<BackupChannelState> state)
    : state_(std::move(state)) {}

BackupReplySender& BackupReplySender::operator=(BackupReplySender&& other) noexcept {
  if (this != &other) {
    // The old state's sender side is released before the new one is taken. A moved-from handle has
    // a null state_, so its destructor does nothing.
    if (state_) state_->release_sender();
    state_ = std::move(other.state_);
  }
  return *this;
}

BackupReplySender::~BackupReplySender() {
  if (state_) state_->release_sender();
}

bool BackupReplySender::send(std::string text) { return state_ && state_->send(std::move(text)); }

BackupReplyReceiver::BackupReplyReceiver(std::shared_ptr<BackupChannelState> state)
    : state_(std::move(state)) {}

BackupReplyReceiver& BackupReplyReceiver::operator=(BackupReplyReceiver&& other) noexcept {
  if (this != &other) {
    if (state_) state_->release_receiver();
    state_ = std::move(other.state_);
  }
  return *this;
}

BackupReplyReceiver::~BackupReplyReceiver() {
  if (state_) state_->release_receiver();
}

std::optional<std::string> BackupReplyReceiver::receive_until(
    std::chrono::steady_clock::time_point deadline) {
  if (!state_) return std::nullopt;
  return state_->receive_until(deadline);
}

void BackupReplyReceiver::discard_queued() {
  if (state_) state_->discard_queued();
}

BackupChannel make_backup_channel() {
  auto state = std::make_shared<BackupChannelState>();
  return BackupChannel{BackupReplySender(state), BackupReplyReceiver(state)};
}

}  // namespace backend
