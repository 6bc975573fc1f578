// What the embedded asset table costs: stored bytes against file bytes for each row, and the time
// to answer a request for the page and for a font (decompression and headers) next to answering
// with the same bytes kept uncompressed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "config/app_context.h"
#include "config/asset_table.h"

namespace {

const config::EmbeddedAssetTable& table() {
  static const config::EmbeddedAssetTable t = config::embedded_asset_table();
  return t;
}

struct Answer {
  std::vector<std::uint8_t> body;
  std::string content_type;
  std::string policy;
};

std::string type_of(std::string_view path) {
  if (path.ends_with(".html")) return "text/html; charset=utf-8";
  if (path.ends_with(".woff2")) return "font/woff2";
  if (path.ends_with(".js")) return "text/javascript; charset=utf-8";
  return "application/octet-stream";
}

// The headers part of serving: the content type, and for HTML the policy with the hashes added.
void add_headers(Answer& a, std::string_view path) {
  a.content_type = type_of(path);
  if (!path.ends_with(".html")) return;
  a.policy = config::content_security_policy();
  std::string hashes;
  for (const auto& h : table().csp_script_hashes(path)) hashes += " " + h;
  a.policy.insert(a.policy.find(';', a.policy.find("script-src")), hashes);
}

// The font row nearest to 64 KB.
std::string font_path() {
  std::string best;
  std::size_t best_gap = SIZE_MAX;
  for (const auto& row : table().entries()) {
    if (!row.path.ends_with(".woff2")) continue;
    const std::size_t gap =
        row.bytes.size() > 65536 ? row.bytes.size() - 65536 : 65536 - row.bytes.size();
    if (gap < best_gap) best_gap = gap, best = std::string(row.path);
  }
  return best;
}

void serve_compressed(benchmark::State& state, const std::string& path) {
  if (!table().find(path)) return state.SkipWithError(("no row " + path).c_str());
  for (auto _ : state) {
    Answer a;
    a.body = *table().get(path);
    add_headers(a, path);
    benchmark::DoNotOptimize(a);
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(table().get(path)->size()));
}

void serve_uncompressed(benchmark::State& state, const std::string& path) {
  const auto bytes = table().get(path);
  if (!bytes) return state.SkipWithError(("no row " + path).c_str());
  for (auto _ : state) {
    Answer a;
    a.body = *bytes;  // a copy into the answer's own buffer, as a served file would be
    add_headers(a, path);
    benchmark::DoNotOptimize(a);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes->size()));
}

void print_rows() {
  std::size_t stored = 0, files = 0;
  std::printf("%-4s %-40s %10s %10s %7s\n", "row", "path", "stored", "file", "ratio");
  for (std::size_t i = 0; i < table().entries().size(); ++i) {
    const auto& row = table().entries()[i];
    const auto bytes = table().get(row.path);
    const std::size_t file = bytes ? bytes->size() : 0;
    stored += row.bytes.size();
    files += file;
    std::printf("%-4zu %-40.*s %10zu %10zu %6.1f%%\n", i, static_cast<int>(row.path.size()),
                row.path.data(), row.bytes.size(), file,
                file ? 100.0 * row.bytes.size() / file : 0);
  }
  std::printf("%-45s %10zu %10zu\n\n", "all rows", stored, files);
}

}  // namespace

int main(int argc, char** argv) {
  print_rows();
  const std::string font = font_path();
  benchmark::RegisterBenchmark("serve /index.html (Brotli)", serve_compressed, "/index.html");
  benchmark::RegisterBenchmark("serve /index.html (uncompressed)", serve_uncompressed,
                               "/index.html");
  benchmark::RegisterBenchmark(("serve " + font + " (Brotli)").c_str(), serve_compressed, font);
  benchmark::RegisterBenchmark(("serve " + font + " (uncompressed)").c_str(), serve_uncompressed,
                               font);
  benchmark::RegisterBenchmark("look-up only /index.html", [](benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(table().find("/index.html"));
  });
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
