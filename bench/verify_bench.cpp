// Installer verification: throughput of the minisign check on a 100 MB installer (prehashed and
// legacy signatures), and the process's peak memory while the updater downloads and verifies that
// installer from the local HTTPS feed server, against the installer's size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>

#include "platform/minisign/minisign.h"
#include "support/local_feed_updater.h"
#include "support/process_memory.h"

namespace {

using namespace update_support;

// Decimal megabytes, which match the `/1e6` divisions in the report.
constexpr std::size_t kInstallerBytes = 100 * 1000 * 1000;

struct Fixture {
  TempDir dir;
  fs::path installer = dir / "installer.bin";
  std::string prehashed_signature, legacy_signature;

  // The fixed seed makes the file identical on every run. Each block is 131072 words, or 1048576
  // bytes, so 95 full blocks are written, followed by a last write of 385280 bytes.
  Fixture() {
    // Written in pieces so that the measurements below start from a small process.
    std::ofstream out(installer, std::ios::binary);
    std::mt19937_64 random(42);
    std::vector<std::uint64_t> block(1 << 17);
    for (std::size_t written = 0; written < kInstallerBytes;) {
      for (auto& word : block) word = random();
      std::size_t n = std::min(block.size() * 8, kInstallerBytes - written);
      out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
      written += n;
    }
    // The file is closed before signing, so `sign_file` reads every byte.
    out.close();
    prehashed_signature = sign_file(installer);
    // The copy has the same bytes as the installer, so the signature made over it also verifies
    // the installer's bytes in `BM_Verify`.
    fs::copy_file(installer, dir / "legacy.bin");
    legacy_signature = sign_file(dir / "legacy.bin", {"test-minisign", true, std::nullopt});
  }
};

// The fixture is built once, on first use, and shared by the download measurement and both verify
// benchmarks.
Fixture& fixture() {
  static Fixture f;
  return f;
}

void measure_download_memory() {
  auto& f = fixture();
  auto certs = make_test_certificates(f.dir.path());
  const std::string file = f.installer.string();
  // Both routes serve the same file; the report labels the second one as having no Content-Length.
  write_file(f.dir / "routes.json", "{\"/installer.bin\": {\"body_file\": \"" + file +
                                        "\"},"
                                        " \"/chunked.bin\": {\"body_file\": \"" +
                                        file + "\", \"length\": false}}");
  FeedServer server(certs, f.dir / "routes.json");
  auto updater = bench::local_feed_updater(server, certs, "/feed", std::chrono::seconds(120));
  // On failure the error is printed and the function returns, so the verify benchmarks still run.
  if (!updater) {
    std::fprintf(stderr, "updater: %s\n", updater.error().c_str());
    return;
  }

  for (const char* path : {"/installer.bin", "/chunked.bin"}) {
    // The peak is reset before each path, so the second download's peak is not the first one's.
    // Both readings are in KiB and are turned into bytes.
    bench::reset_peak(getpid());
    const double before = bench::status_kib(getpid(), "VmRSS") * 1024.0;
    const auto start = std::chrono::steady_clock::now();
    auto bytes =
        (*updater)->download_and_verify({"1.4.17", server.url(path), f.prehashed_signature},
                                        [](std::size_t, std::optional<std::uint64_t>) {});
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double peak = bench::status_kib(getpid(), "VmHWM") * 1024.0;
    // The check comes after the peak is read. On failure the remaining path is skipped as well.
    if (!bytes) {
      std::fprintf(stderr, "download: %s\n", bytes.error().c_str());
      return;
    }
    // The second character picks the label: 'c' for "/chunked.bin". For example, 40 MB resident
    // before and a 150 MB peak give a growth of 110 MB, which is 1.10 x the installer.
    std::printf(
        "download+verify of %.1f MB %s: %.2f s (%.0f MB/s); resident before %.1f MB, "
        "peak %.1f MB; peak growth %.1f MB = %.2f x the installer\n",
        kInstallerBytes / 1e6, path[1] == 'c' ? "without Content-Length" : "with Content-Length",
        seconds, kInstallerBytes / 1e6 / seconds, before / 1e6, peak / 1e6, (peak - before) / 1e6,
        static_cast<double>(peak - before) / kInstallerBytes);
  }
}

void BM_Verify(benchmark::State& state, bool legacy) {
  auto& f = fixture();
  // The installer is read once and shared by both captures. It is only loaded here, after the
  // download measurement has finished.
  static const std::string data = read_file(f.installer);
  const std::string& signature = legacy ? f.legacy_signature : f.prehashed_signature;
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(data.data()),
                                            data.size());
  const std::string key = public_key("test-minisign");
  for (auto _ : state) {
    auto status = platform::minisign::verify(key, signature, bytes);
    if (!status) state.SkipWithError(status.error().c_str());
  }
  // Bytes are counted as iterations times 100000000.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK_CAPTURE(BM_Verify, prehashed, false)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(BM_Verify, legacy, true)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

// The download measurement runs first, before `BM_Verify` holds its 100 MB copy, so that copy is
// not in the resident baseline.
int main(int argc, char** argv) {
  measure_download_memory();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
