// The main thread's work queue without a main loop: the test thread plays the consumer.
#include "platform/gtk/portable/work_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

using platform::WorkQueue;

constexpr auto kNoBudget = WorkQueue::Clock::duration::zero();  // one item per slice
constexpr auto kLongBudget = std::chrono::hours(1);

TEST(WorkQueue, RunsEachItemOnceInCallOrderWhileProducersPush) {
  constexpr int kProducers = 4;
  constexpr int kItems = 20000;
  WorkQueue queue;
  std::vector<std::vector<int>> seen(kProducers);  // written by the consumer only
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&queue, &seen, p] {
      for (int i = 0; i < kItems; ++i) {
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
  WorkQueue queue;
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
  WorkQueue queue;
  std::vector<int> ran;
  queue.push([&] {
    ran.push_back(1);
    queue.push([&] { ran.push_back(3); });
  });
  queue.push([&] { ran.push_back(2); });
  EXPECT_FALSE(queue.run_slice(kLongBudget));
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

TEST(WorkQueue, ClosingRefusesWorkButQueuedWorkStillRuns) {
  WorkQueue queue;
  std::vector<int> ran;
  queue.push([&] { ran.push_back(0); });
  queue.push([&] { ran.push_back(1); });
  queue.close();
  EXPECT_EQ(queue.push([&] { ran.push_back(2); }), WorkQueue::Pushed::refused);
  // What was queued before still runs, once and in order; the refused item never does.
  EXPECT_FALSE(queue.run_slice(kLongBudget));
  EXPECT_EQ(ran, (std::vector<int>{0, 1}));
}

}  // namespace
