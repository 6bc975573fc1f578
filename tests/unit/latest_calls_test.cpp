// Hook calls to a page: all of them, in order, while the page answers; nothing before the page
// has loaded; a bound on what is sent and what waits, and only once that bound is full does a
// waiting call give way to a later one of its kind; calls for a page that was left are dropped.
#include "platform/gtk/portable/latest_calls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::LatestCalls;
using Calls = std::vector<std::pair<std::string, std::string>>;

// A page that answers every call at once: takes until nothing more comes.
Calls drain(LatestCalls& calls) {
  Calls got;
  for (;;) {
    auto batch = calls.take();
    if (batch.calls.empty()) return got;
    got.insert(got.end(), batch.calls.begin(), batch.calls.end());
    for (std::size_t i = 0; i < batch.calls.size(); ++i) calls.finish(batch.round);
  }
}

TEST(LatestCalls, NothingGoesBeforeThePageHasLoadedThenEveryCallInOrder) {
  LatestCalls calls;
  Calls made;
  for (int i = 0; i < 18; ++i) {
    const std::string kind = i % 5 == 4 ? "erreur" : "etape";
    made.emplace_back(kind, std::to_string(i));
    EXPECT_FALSE(calls.put(kind, std::to_string(i))) << "woken before the page loaded";
  }
  EXPECT_TRUE(calls.take().calls.empty());
  EXPECT_TRUE(calls.set_ready(true));
  EXPECT_EQ(drain(calls), made);
  // Loading again (the page navigated itself): calls wait for the end of that load.
  EXPECT_FALSE(calls.set_ready(false));
  EXPECT_FALSE(calls.put("etape", "18"));
  EXPECT_TRUE(calls.take().calls.empty());
  EXPECT_TRUE(calls.set_ready(true));
  EXPECT_EQ(drain(calls), (Calls{{"etape", "18"}}));
}

TEST(LatestCalls, AtMostTheBoundInFlightAndEachAnswerLetsTheNextGo) {
  LatestCalls calls;
  calls.set_ready(true);
  const std::size_t made = LatestCalls::kMaxInFlight + 3;
  EXPECT_TRUE(calls.put("etape", "0"));  // wakes the consumer
  for (std::size_t i = 1; i < made; ++i)
    EXPECT_FALSE(calls.put("etape", std::to_string(i)));  // a wake-up is due already
  auto first = calls.take();
  ASSERT_EQ(first.calls.size(), LatestCalls::kMaxInFlight);
  EXPECT_EQ(first.calls.front().second, "0");
  EXPECT_EQ(calls.in_flight(), LatestCalls::kMaxInFlight);
  EXPECT_TRUE(calls.take().calls.empty());  // no place free
  EXPECT_TRUE(calls.finish(first.round));
  auto second = calls.take();
  EXPECT_EQ(second.calls, (Calls{{"etape", std::to_string(LatestCalls::kMaxInFlight)}}));
  EXPECT_EQ(calls.waiting(), 2u);  // nothing merged: the page answers
}

// The page does not answer: the waiting calls fill their bound, and only then does a call
// replace the latest waiting call of its kind, going behind every other waiting call.
TEST(LatestCalls, OnceTheBoundIsFullALaterCallReplacesTheLatestWaitingOneOfItsKind) {
  LatestCalls calls;
  calls.set_ready(true);
  calls.put("etape", "busy");
  auto stuck = calls.take();  // never answered
  for (std::size_t i = 1; i < LatestCalls::kMaxInFlight; ++i) calls.put("etape", "busy");
  ASSERT_EQ(calls.take().calls.size(), LatestCalls::kMaxInFlight - 1);
  ASSERT_EQ(calls.in_flight(), LatestCalls::kMaxInFlight);

  const std::size_t bound = LatestCalls::kMaxWaiting;
  for (std::size_t i = 0; i + 2 < bound; ++i) calls.put("etape", std::to_string(i));
  calls.put("erreur", "a");
  calls.put("etape", "last before full");
  ASSERT_EQ(calls.waiting(), bound);  // full, nothing merged on the way
  calls.put("etape", "x");            // replaces "last before full", goes last
  calls.put("erreur", "b");           // replaces "a", goes last
  calls.put("pret", "");              // no pret waits: added beyond the bound
  calls.put("etape", "final");        // replaces "x"
  EXPECT_EQ(calls.waiting(), bound + 1);

  calls.forget_taken();  // the stuck page is gone; the next one answers
  Calls got = drain(calls);
  ASSERT_EQ(got.size(), bound + 1);
  for (std::size_t i = 0; i + 2 < bound; ++i) ASSERT_EQ(got[i].second, std::to_string(i));
  EXPECT_EQ(Calls(got.end() - 3, got.end()),
            (Calls{{"erreur", "b"}, {"pret", ""}, {"etape", "final"}}));
  EXPECT_FALSE(calls.finish(stuck.round));  // a late answer of the forgotten calls
}

TEST(LatestCalls, LongCallsFillTheBoundSooner) {
  LatestCalls calls;
  const std::string big(LatestCalls::kMaxWaitingBytes / 4, 'x');
  for (int i = 0; i < 4; ++i) calls.put("etape", big + std::to_string(i));
  calls.put("etape", "small");  // full by size: replaces the fourth
  EXPECT_EQ(calls.waiting(), 4u);
  calls.set_ready(true);
  Calls got = drain(calls);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[2].second, big + "2");
  EXPECT_EQ(got[3].second, "small");
}

// PRET: `pret` for the startup page, then the move, then calls for the next page.
TEST(LatestCalls, CallsForAPageLeftAreDroppedOnceTheMoveIsSentAndLaterOnesWaitForIt) {
  struct Case {
    const char* name;
    bool loaded_before_move;
    Calls old_page;  // what the page left receives
  };
  const Case cases[] = {
      {"the page left had loaded: it gets its calls", true, {{"etape", "a"}, {"pret", ""}}},
      {"the page left never loaded: its calls are dropped", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LatestCalls calls;
    calls.put("etape", "a");
    calls.put("pret", "");
    if (c.loaded_before_move) calls.set_ready(true);
    Calls old_page = drain(calls);
    const auto page = calls.leave_page();
    calls.put("etape", "b");  // for the next page
    // The move is not sent yet: the page shown is still the one left; it does not get "b".
    Calls more = drain(calls);
    old_page.insert(old_page.end(), more.begin(), more.end());
    EXPECT_EQ(old_page, c.old_page);
    calls.page_sent(page);
    EXPECT_EQ(calls.waiting(), 1u);
    calls.set_ready(false);  // the next page loads
    EXPECT_TRUE(calls.take().calls.empty());
    EXPECT_TRUE(calls.set_ready(true));
    EXPECT_EQ(drain(calls), (Calls{{"etape", "b"}}));
  }
}

TEST(LatestCalls, UnderProducersAndAPageThatKeepsUpEveryCallArrivesInOrder) {
  constexpr int kPerKind = 20000;
  const std::vector<std::string> kinds = {"etape", "erreur", "pret"};
  LatestCalls calls;
  calls.set_ready(true);
  std::map<std::string, std::vector<int>> delivered;
  std::atomic<int> producers_left{static_cast<int>(kinds.size())};
  std::atomic<int> wakes{0};
  std::vector<std::thread> producers;
  for (const auto& kind : kinds)
    producers.emplace_back([&, kind] {
      for (int i = 0; i < kPerKind; ++i) {
        // A producer slower than the page: it never fills the bound.
        while (calls.waiting() > LatestCalls::kMaxWaiting / 2) std::this_thread::yield();
        if (calls.put(kind, std::to_string(i))) ++wakes;
      }
      --producers_left;
    });
  std::size_t most_in_flight = 0;
  for (;;) {
    const bool producing = producers_left > 0;
    if (wakes > 0) {
      --wakes;
      auto batch = calls.take();
      most_in_flight = std::max(most_in_flight, calls.in_flight());
      for (const auto& [kind, message] : batch.calls) delivered[kind].push_back(std::stoi(message));
      for (std::size_t i = 0; i < batch.calls.size(); ++i)
        if (calls.finish(batch.round)) ++wakes;
    } else if (!producing && calls.waiting() == 0) {
      break;
    } else {
      std::this_thread::yield();
    }
  }
  for (auto& t : producers) t.join();
  EXPECT_LE(most_in_flight, LatestCalls::kMaxInFlight);
  for (const auto& kind : kinds) {
    std::vector<int> all(kPerKind);
    for (int i = 0; i < kPerKind; ++i) all[i] = i;
    EXPECT_EQ(delivered[kind], all) << kind;
  }
}

}  // namespace
