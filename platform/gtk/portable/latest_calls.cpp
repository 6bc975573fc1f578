#include "platform/gtk/portable/latest_calls.h"

#include <algorithm>

namespace platform {

bool LatestCalls::put(const std::string& kind, std::string message) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (full_locked()) {
    // The page has stopped answering: the latest waiting call of this kind gives way.
    auto same = std::find_if(waiting_.rbegin(), waiting_.rend(),
                             [&](const Call& call) { return call.kind == kind; });
    if (same != waiting_.rend()) {
      waiting_bytes_ -= same->message.size();
      waiting_.erase(std::next(same).base());
    }
  }
  waiting_bytes_ += message.size();
  waiting_.push_back(Call{kind, std::move(message), next_page_});
  return wake_locked();
}

std::uint64_t LatestCalls::leave_page() {
  std::lock_guard<std::mutex> lock(mutex_);
  return ++next_page_;
}

void LatestCalls::page_sent(std::uint64_t page) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (page <= sent_page_) return;
  sent_page_ = page;
  while (!waiting_.empty() && waiting_.front().page < page) {
    waiting_bytes_ -= waiting_.front().message.size();
    waiting_.pop_front();
  }
}

bool LatestCalls::set_ready(bool ready) {
  std::lock_guard<std::mutex> lock(mutex_);
  ready_ = ready;
  wake_due_ = false;  // the consumer looks now, whatever a wake-up still on its way finds
  return wake_locked();
}

LatestCalls::Batch LatestCalls::take() {
  std::lock_guard<std::mutex> lock(mutex_);
  wake_due_ = false;
  Batch batch{round_, {}};
  while (sendable_locked()) {
    Call& call = waiting_.front();
    waiting_bytes_ -= call.message.size();
    batch.calls.emplace_back(std::move(call.kind), std::move(call.message));
    waiting_.pop_front();
    ++in_flight_;
  }
  return batch;
}

bool LatestCalls::finish(std::uint64_t round) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (round != round_ || in_flight_ == 0) return false;  // a round that was forgotten
  --in_flight_;
  return wake_locked();
}

bool LatestCalls::forget_taken() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++round_;  // late answers of the forgotten round change nothing
  in_flight_ = 0;
  return wake_locked();
}

std::size_t LatestCalls::waiting() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return waiting_.size();
}

std::size_t LatestCalls::in_flight() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return in_flight_;
}

bool LatestCalls::full_locked() const {
  return waiting_.size() >= kMaxWaiting || waiting_bytes_ >= kMaxWaitingBytes;
}

// The front call may go now: the page has loaded, it is the page the call was made for (a call
// for the next page waits for the move to it), and a place in flight is free.
bool LatestCalls::sendable_locked() const {
  return ready_ && in_flight_ < kMaxInFlight && !waiting_.empty() &&
         waiting_.front().page <= sent_page_;
}

bool LatestCalls::wake_locked() {
  if (wake_due_ || !sendable_locked()) return false;
  wake_due_ = true;
  return true;
}

}  // namespace platform
