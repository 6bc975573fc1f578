// A value behind a lock of its own. Access goes through with(), so a lock is never held
// past the callback and code that holds two of them at once stands out.
#pragma once

#include <mutex>
#include <utility>

namespace platform {

template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  template <class F>
  decltype(auto) with(F&& f) {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::forward<F>(f)(value_);
  }

  // Replaces the value and returns the old one.
  T exchange(T value) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::swap(value_, value);
    return value;
  }

  T take() { return exchange(T{}); }

  T get() {
    std::lock_guard<std::mutex> lock(mutex_);
    return value_;
  }

 private:
  std::mutex mutex_;
  T value_{};
};

}  // namespace platform
