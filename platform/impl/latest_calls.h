// Messages to a consumer that may be slow or stuck (a page evaluating scripts), where a later
// message of a kind supersedes an earlier one of the same kind that has not been taken yet: one
// slot per kind, the latest message wins, and the kinds keep the order of their latest messages.
// Producers never wait, and what waits is bounded by the number of kinds. The consumer takes a
// batch only once it has finished the one before. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace platform {

class LatestCalls {
 public:
  struct Batch {
    std::uint64_t round = 0;
    std::vector<std::pair<std::string, std::string>> calls;  // kind, message; oldest first
  };

  // Stores `message` for `kind`, replacing that kind's message not taken yet; the kind goes
  // behind every other waiting kind. True when the consumer must be woken: nothing was in its
  // hands and no wake-up was due.
  bool put(const std::string& kind, std::string message);

  // The consumer, once woken: every waiting message, now in its hands, unless it still holds
  // some (then nothing; finishing them wakes it again).
  Batch take();

  // One message of `round` done. True when the consumer must take again: it holds nothing
  // more and messages wait.
  bool finish(std::uint64_t round);

  // The consumer will never finish what it holds (the page that would have answered is gone):
  // those count as done. True when the consumer must take again.
  bool forget_taken();

  std::size_t waiting() const;

 private:
  bool wake_locked();

  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> waiting_;  // oldest latest call first
  std::uint64_t round_ = 0;
  std::size_t taken_ = 0;  // of the current round, not finished yet
  bool wake_due_ = false;
};

}  // namespace platform
