/*
 * Keeps one pending message per kind, a count of the batch in the consumer's hands and whether a
 * wake-up is outstanding, all under one mutex. round_ tells the current batch apart from forgotten
 * ones.
 */
#include "platform/impl/latest_calls.h"

#include <algorithm>

namespace platform {

bool LatestCalls::put(const std::string& kind, std::string message) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto same = std::find_if(waiting_.begin(), waiting_.end(),
                           [&](const auto& call) { return call.first == kind; });
  // Removing before appending moves a repeated kind to the back.
  if (same != waiting_.end()) waiting_.erase(same);
  waiting_.emplace_back(kind, std::move(message));
  return wake_locked();
}

LatestCalls::Batch LatestCalls::take() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Taking answers the outstanding wake-up, so a later put or finish may wake the consumer again.
  wake_due_ = false;
  if (taken_ > 0 || waiting_.empty()) return {round_, {}};
  // Bumping round_ turns finish calls for any older batch into no-ops.
  Batch batch{++round_, std::move(waiting_)};
  waiting_.clear();
  taken_ = batch.calls.size();
  return batch;
}

bool LatestCalls::finish(std::uint64_t round) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (round != round_ || taken_ == 0) return false;  // a round that was forgotten
  --taken_;
  return wake_locked();
}

bool LatestCalls::forget_taken() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++round_;  // late answers of the forgotten round change nothing
  taken_ = 0;
  return wake_locked();
}

std::size_t LatestCalls::waiting() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return waiting_.size();
}

bool LatestCalls::wake_locked() {
  // At most one wake-up is reported until take clears wake_due_.
  if (taken_ > 0 || waiting_.empty() || wake_due_) return false;
  wake_due_ = true;
  return true;
}

}  // namespace platform
