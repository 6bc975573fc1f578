// Calls to a page that may be slow, still loading or stuck (page hooks): each is sent in the
// order it was made, once the page it was made for has finished loading, with a bounded number
// sent and not answered yet. Producers never wait. Thread-safe.
//
// The bound: at most kMaxInFlight calls sent and not answered, and kMaxWaiting calls (or
// kMaxWaitingBytes of them) waiting behind those. While the page answers, nothing is merged:
// every call is sent, in order. Once the waiting calls fill their bound, the page has stopped
// answering (or is not loaded yet and flooded): a new call then replaces the latest waiting call
// of its kind, and goes behind every other waiting call, so each kind still ends on its latest
// call and the kinds keep the order of their latest calls. A kind with no call waiting is added
// even then: what waits is at most the bound plus one call per kind.
//
// Pages: a call is for the page shown (or loading) when it is made. `leave_page` marks the move
// to another page, in call order with `put`; once the consumer has sent that move
// (`page_sent`), the calls made for the page left and not sent yet are dropped: that page is
// gone, and its calls must not reach the next one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace platform {

class LatestCalls {
 public:
  static constexpr std::size_t kMaxInFlight = 32;
  static constexpr std::size_t kMaxWaiting = 1024;
  static constexpr std::size_t kMaxWaitingBytes = 4 * 1024 * 1024;

  struct Batch {
    std::uint64_t round = 0;
    std::vector<std::pair<std::string, std::string>> calls;  // kind, message; oldest first
  };

  // Adds a call for the current page. True when the consumer must be woken: it can send now
  // and no wake-up is due.
  bool put(const std::string& kind, std::string message);

  // Later calls are for the next page; returns that page's number, for `page_sent`.
  std::uint64_t leave_page();

  // Consumer: the move to `page` has been sent; waiting calls of earlier pages are dropped.
  void page_sent(std::uint64_t page);

  // Consumer: whether the page shown has finished loading. True when it must take now; a
  // consumer that could not take when woken calls this again once it can.
  bool set_ready(bool ready);

  // Consumer, once woken: the calls it may send now, in order: none while the page is not
  // ready, and no more than the free places in flight.
  Batch take();

  // One call of `round` answered. True when the consumer must take again.
  bool finish(std::uint64_t round);

  // The page will never answer what was sent (its document or its process is gone): those calls
  // count as answered. True when the consumer must take again.
  bool forget_taken();

  std::size_t waiting() const;
  std::size_t in_flight() const;

 private:
  struct Call {
    std::string kind;
    std::string message;
    std::uint64_t page = 0;
  };
  bool full_locked() const;
  bool sendable_locked() const;
  bool wake_locked();

  mutable std::mutex mutex_;
  std::deque<Call> waiting_;  // oldest first
  std::size_t waiting_bytes_ = 0;
  std::uint64_t round_ = 0;
  std::size_t in_flight_ = 0;    // of the current round
  std::uint64_t next_page_ = 0;  // the page calls are made for now
  std::uint64_t sent_page_ = 0;  // the page the consumer has moved to
  bool ready_ = false;
  bool wake_due_ = false;
};

}  // namespace platform
