// The main thread's work queue without a main loop: the test thread plays the consumer.
#include "platform/work_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using platform::WorkQueue;
using namespace std::chrono_literals;

constexpr auto kNoBudget = WorkQueue::Clock::duration::zero();  // one item per slice
constexpr auto kLongBudget = std::chrono::hours(1);

// Spins until `done` holds; only a broken queue makes it wait long.
template <class F>
void wait_until(F done) {
  while (!done()) std::this_thread::yield();
}

TEST(WorkQueue, RunsEachItemOnceInCallOrderWhileProducersPush) {
  constexpr int kProducers = 4;
  constexpr int kItems = 20000;
  WorkQueue queue(64);
  std::vector<std::vector<int>> seen(kProducers);  // written by the consumer only
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&queue, &seen, p] {
      for (int i = 0; i < kItems; ++i) {
        queue.wait_for_room();
        EXPECT_NE(queue.push([&seen, p, i] { seen[p].push_back(i); }), WorkQueue::Pushed::refused);
      }
    });
  }
  auto total = [&] {
    std::size_t n = 0;
    for (const auto& s : seen) n += s.size();
    return n;
  };
  while (total() < std::size_t{kProducers} * kItems) queue.run_slice(kLongBudget);
  for (auto& t : producers) t.join();
  EXPECT_FALSE(queue.run_slice(kLongBudget));
  for (int p = 0; p < kProducers; ++p) {
    ASSERT_EQ(seen[p].size(), std::size_t{kItems}) << "producer " << p;
    for (int i = 0; i < kItems; ++i) ASSERT_EQ(seen[p][i], i) << "producer " << p;
  }
}

TEST(WorkQueue, AsksForARunOnlyWhenNoneIsDue) {
  WorkQueue queue(16);
  std::vector<int> ran;
  EXPECT_EQ(queue.push([&] { ran.push_back(1); }), WorkQueue::Pushed::queued_needs_run);
  EXPECT_EQ(queue.push([&] { ran.push_back(2); }), WorkQueue::Pushed::queued);
  // A slice that ends with work left keeps its run due.
  EXPECT_TRUE(queue.run_slice(kNoBudget));
  EXPECT_EQ(queue.push([&] { ran.push_back(3); }), WorkQueue::Pushed::queued);
  // The last item's slice reports the queue empty: the next push must ask for a run again,
  // or that work would never run.
  EXPECT_TRUE(queue.run_slice(kNoBudget));
  EXPECT_FALSE(queue.run_slice(kNoBudget));
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(queue.push([&] { ran.push_back(4); }), WorkQueue::Pushed::queued_needs_run);
}

TEST(WorkQueue, WorkQueuedByQueuedWorkRunsAfterIt) {
  WorkQueue queue(16);
  std::vector<int> ran;
  queue.push([&] {
    ran.push_back(1);
    queue.push([&] { ran.push_back(3); });
  });
  queue.push([&] { ran.push_back(2); });
  EXPECT_FALSE(queue.run_slice(kLongBudget));
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

// A producer that waits for room before each item, as the reader of the backend's output does.
class HeldBackProducer {
 public:
  HeldBackProducer(WorkQueue& queue, int items, std::vector<int>& ran)
      : queue_(queue), thread_([this, &queue, items, &ran] {
          for (int i = 0; i < items; ++i) {
            queue.wait_for_room();
            queue.push([&ran, i] { ran.push_back(i); });
            ++pushed_;
          }
        }) {}
  // Closing first lets a test that failed half-way end instead of hanging.
  ~HeldBackProducer() {
    queue_.close();
    thread_.join();
  }
  int pushed() const { return pushed_; }

 private:
  WorkQueue& queue_;
  std::atomic<int> pushed_{0};
  std::thread thread_;
};

TEST(WorkQueue, AProducerIsHeldAtTheBoundAndResumesAtHalf) {
  constexpr std::size_t kBound = 8;
  constexpr int kItems = 1000;
  static_assert((kItems - kBound) % (kBound / 2) == 0, "the last round ends on the last item");
  WorkQueue queue(kBound);
  std::vector<int> ran;
  {
    HeldBackProducer producer(queue, kItems, ran);
    // The consumer is slow: it runs an item only once the producer is held back.
    for (int expected = kBound;; expected += kBound / 2) {
      wait_until([&] {
        return producer.pushed() == expected && (queue.waiting() == 1 || expected == kItems);
      });
      if (expected == kItems) break;
      // Still held while more than half the bound is queued ...
      for (std::size_t i = 0; i < kBound / 2 - 1; ++i) queue.run_slice(kNoBudget);
      ASSERT_EQ(queue.waiting(), 1u);
      ASSERT_EQ(producer.pushed(), expected);
      // ... and let go at half, to fill the queue up to the bound again.
      queue.run_slice(kNoBudget);
    }
    while (queue.run_slice(kLongBudget)) {
    }
  }
  ASSERT_EQ(ran.size(), std::size_t{kItems});
  for (int i = 0; i < kItems; ++i) ASSERT_EQ(ran[i], i);
}

TEST(WorkQueue, OutstandingWorkHoldsTheProducerBackUntilItFinishes) {
  WorkQueue queue(4);
  for (int i = 0; i < 4; ++i) queue.add_outstanding();  // e.g. evaluations not yet answered
  std::vector<int> ran;
  HeldBackProducer producer(queue, 1, ran);
  wait_until([&] { return queue.waiting() == 1; });
  queue.finish_outstanding();
  EXPECT_EQ(queue.waiting(), 1u);
  EXPECT_EQ(producer.pushed(), 0);
  queue.finish_outstanding();
  wait_until([&] { return producer.pushed() == 1; });
}

TEST(WorkQueue, ClosingReleasesAWaitingProducerAndRefusesWork) {
  WorkQueue queue(2);
  std::vector<int> ran;
  {
    HeldBackProducer producer(queue, 3, ran);
    wait_until([&] { return queue.waiting() == 1; });
    queue.close();
  }  // joins: a producer left waiting would hang here
  EXPECT_EQ(queue.push([] {}), WorkQueue::Pushed::refused);
  EXPECT_FALSE(queue.accepting());
  // What was queued before still runs, once and in order; the refused item never does.
  EXPECT_FALSE(queue.run_slice(kLongBudget));
  EXPECT_EQ(ran, (std::vector<int>{0, 1}));
}

}  // namespace
