// URL parse throughput over the conformance inputs (each with its base): our parser and
// libcurl's URL API side by side.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/url/url.h"

namespace {

// One conformance entry; `base` is left empty when the fixture's base is JSON null.
struct Case {
  std::string input;
  std::string base;  // empty when there is none
};

// The fixture is read and parsed on the first call only, through a function-local static, so all
// three benchmarks share one copy and the file read never falls inside a timed loop.
const std::vector<Case>& cases() {
  static const std::vector<Case> loaded = [] {
    std::ifstream in(OMB_SOURCE_DIR "/tests/fixtures/url/urltestdata.json");
    std::vector<Case> out;
    // Entries that are not objects are skipped; only objects carry an input and a base.
    for (const auto& c : nlohmann::json::parse(in)) {
      if (!c.is_object()) continue;
      out.push_back({c["input"].get<std::string>(),
                     c["base"].is_null() ? std::string() : c["base"].get<std::string>()});
    }
    return out;
  }();
  return loaded;
}

void BM_OmbeluneUrlParse(benchmark::State& state) {
  // Each base is parsed once, before timing starts. A base that fails to parse becomes nullopt, so
  // its input is then parsed with no base at all.
  std::vector<std::optional<platform::Url>> bases;
  for (const auto& c : cases()) {
    bases.push_back(c.base.empty() ? std::nullopt : platform::Url::parse(c.base));
  }
  std::int64_t parsed = 0;
  for (auto _ : state) {
    // Reset on each pass, so "accepted" counts the inputs one pass accepts rather than a sum over
    // all iterations.
    parsed = 0;
    for (std::size_t i = 0; i < cases().size(); ++i) {
      auto url = platform::Url::parse(cases()[i].input, bases[i] ? &*bases[i] : nullptr);
      parsed += url.has_value();
      benchmark::DoNotOptimize(url);
    }
  }
  // Items are iterations times cases; for example, 1000 iterations over 600 cases report 600000
  // items.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(cases().size()));
  state.counters["accepted"] = static_cast<double>(parsed);
}

struct CurlUrlFree {
  void operator()(CURLU* h) const { curl_url_cleanup(h); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlFree>;

// A relative reference is resolved by setting it on a handle that holds the base.
void curl_parse(benchmark::State& state, bool get_href) {
  // Base handles are built once. When libcurl rejects a base, its handle is dropped, so that input
  // is set on a fresh empty handle, as if it had no base.
  std::vector<CurlUrl> bases;
  for (const auto& c : cases()) {
    CurlUrl base;
    if (!c.base.empty()) {
      base.reset(curl_url());
      if (curl_url_set(base.get(), CURLUPART_URL, c.base.c_str(), 0) != CURLUE_OK) base.reset();
    }
    bases.push_back(std::move(base));
  }
  std::int64_t parsed = 0;
  for (auto _ : state) {
    parsed = 0;
    for (std::size_t i = 0; i < cases().size(); ++i) {
      // Setting a URL on a handle replaces the handle's own URL. Each input therefore works on a
      // duplicate, which leaves the stored base untouched, and the cost of the duplicate is timed.
      CurlUrl h(bases[i] ? curl_url_dup(bases[i].get()) : curl_url());
      const bool ok =
          curl_url_set(h.get(), CURLUPART_URL, cases()[i].input.c_str(), 0) == CURLUE_OK;
      parsed += ok;
      // The href variant also serializes the result back to text and frees that text at once.
      if (ok && get_href) {
        char* href = nullptr;
        if (curl_url_get(h.get(), CURLUPART_URL, &href, 0) == CURLUE_OK) curl_free(href);
      }
      benchmark::DoNotOptimize(h);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(cases().size()));
  state.counters["accepted"] = static_cast<double>(parsed);
}

void BM_CurlUrlSet(benchmark::State& state) { curl_parse(state, false); }
void BM_CurlUrlSetAndGetHref(benchmark::State& state) { curl_parse(state, true); }

}  // namespace

BENCHMARK(BM_OmbeluneUrlParse);
BENCHMARK(BM_CurlUrlSet);
BENCHMARK(BM_CurlUrlSetAndGetHref);

BENCHMARK_MAIN();
