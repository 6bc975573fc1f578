// One slot per kind, the latest message wins, kinds in the order of their latest messages; a
// consumer that holds a batch gets nothing more until it has finished it.
#include "platform/impl/latest_calls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>
#include <vector>

namespace {

using platform::LatestCalls;
using Calls = std::vector<std::pair<std::string, std::string>>;

TEST(LatestCalls, WaitingCallsOfAKindMergeAndKindsKeepTheOrderOfTheirLatestCall) {
  LatestCalls calls;
  EXPECT_TRUE(calls.put("etape", "1"));  // wakes the consumer
  EXPECT_FALSE(calls.put("erreur", "a"));  // a wake-up is due already
  EXPECT_FALSE(calls.put("etape", "2"));
  EXPECT_FALSE(calls.put("pret", ""));
  EXPECT_EQ(calls.waiting(), 3u);
  EXPECT_EQ(calls.take().calls, (Calls{{"erreur", "a"}, {"etape", "2"}, {"pret", ""}}));
  EXPECT_EQ(calls.waiting(), 0u);
}

TEST(LatestCalls, NothingMoreUntilTheBatchHeldIsFinished) {
  LatestCalls calls;
  ASSERT_TRUE(calls.put("etape", "1"));
  auto first = calls.take();
  ASSERT_EQ(first.calls.size(), 1u);
  // The page has not answered: later calls wait and merge, without waking the consumer.
  EXPECT_FALSE(calls.put("etape", "2"));
  EXPECT_FALSE(calls.put("etape", "3"));
  EXPECT_TRUE(calls.take().calls.empty());
  EXPECT_TRUE(calls.finish(first.round));  // done: take again
  auto second = calls.take();
  EXPECT_EQ(second.calls, (Calls{{"etape", "3"}}));
  EXPECT_FALSE(calls.finish(second.round));  // nothing waits
  EXPECT_TRUE(calls.put("etape", "4"));      // the consumer is idle: woken at once
}

TEST(LatestCalls, ForgottenBatchWakesTheConsumerAndItsLateAnswersChangeNothing) {
  LatestCalls calls;
  calls.put("etape", "1");
  calls.put("erreur", "a");
  auto lost = calls.take();
  ASSERT_EQ(lost.calls.size(), 2u);
  EXPECT_FALSE(calls.put("pret", ""));
  EXPECT_TRUE(calls.forget_taken());  // its page is gone
  auto next = calls.take();
  EXPECT_EQ(next.calls, (Calls{{"pret", ""}}));
  EXPECT_FALSE(calls.finish(lost.round));  // a late answer of the lost batch
  EXPECT_FALSE(calls.finish(lost.round));
  EXPECT_FALSE(calls.put("etape", "2"));   // `next` is still held
  EXPECT_TRUE(calls.take().calls.empty());
  EXPECT_TRUE(calls.finish(next.round));
  EXPECT_EQ(calls.take().calls, (Calls{{"etape", "2"}}));
}

TEST(LatestCalls, UnderProducersAndASlowConsumerEachKindEndsOnItsLastMessage) {
  constexpr int kPerKind = 20000;
  const std::vector<std::string> kinds = {"etape", "erreur", "pret"};
  LatestCalls calls;
  std::map<std::string, std::vector<int>> delivered;
  std::size_t most_waiting = 0;
  std::atomic<int> producers_left{static_cast<int>(kinds.size())};
  std::atomic<int> wakes{0};
  std::vector<std::thread> producers;
  for (const auto& kind : kinds)
    producers.emplace_back([&, kind] {
      for (int i = 0; i < kPerKind; ++i)
        if (calls.put(kind, std::to_string(i))) ++wakes;
      --producers_left;
    });
  // The consumer: takes when woken, finishes each batch later.
  for (;;) {
    const bool producing = producers_left > 0;
    if (wakes > 0) {
      --wakes;
      most_waiting = std::max(most_waiting, calls.waiting());
      auto batch = calls.take();
      for (const auto& [kind, message] : batch.calls) delivered[kind].push_back(std::stoi(message));
      for (std::size_t i = 0; i < batch.calls.size(); ++i)
        if (calls.finish(batch.round)) ++wakes;
    } else if (!producing) {
      break;
    } else {
      std::this_thread::yield();
    }
  }
  for (auto& t : producers) t.join();
  EXPECT_LE(most_waiting, kinds.size());
  EXPECT_EQ(calls.waiting(), 0u);
  for (const auto& kind : kinds) {
    const auto& got = delivered[kind];
    ASSERT_FALSE(got.empty()) << kind;
    EXPECT_EQ(got.back(), kPerKind - 1) << kind;
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end())) << kind;
    EXPECT_EQ(std::adjacent_find(got.begin(), got.end()), got.end()) << kind;  // each once
  }
}

}  // namespace
