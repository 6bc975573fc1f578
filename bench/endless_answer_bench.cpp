// Endless answers from the update server: how long the updater takes to refuse an endless feed
// and an endless installer (both chunked, with no Content-Length) and the process's peak memory
// growth meanwhile. The local HTTPS feed server streams until the client hangs up.
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "support/local_feed_updater.h"
#include "support/process_memory.h"

namespace {

using namespace update_support;

template <class F>
void measure(const char* what, F&& request) {
  bench::reset_peak(getpid());
  const double before = bench::status_kib(getpid(), "VmRSS") * 1024.0;
  const auto start = std::chrono::steady_clock::now();
  const std::string outcome = request();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double peak = bench::status_kib(getpid(), "VmHWM") * 1024.0;
  std::printf("%s: refused after %.2f s (%s); resident before %.1f MB, peak growth %.1f MB\n", what,
              seconds, outcome.c_str(), before / 1e6, (peak - before) / 1e6);
}

}  // namespace

int main() {
  TempDir dir;
  auto certs = make_test_certificates(dir.path());
  write_file(dir / "routes.json",
             "{\"/feed\": {\"endless\": true, \"chunk\": 16384},"
             " \"/installer.bin\": {\"endless\": true, \"chunk\": 1048576}}");
  FeedServer server(certs, dir / "routes.json");
  // A limit far above the refusal, so that the figures show the bound, not the time-out.
  auto updater = bench::local_feed_updater(server, certs, "/feed", std::chrono::minutes(10));
  if (!updater) {
    std::fprintf(stderr, "updater: %s\n", updater.error().c_str());
    return 1;
  }

  measure("endless feed", [&] {
    auto result = (*updater)->check();
    return result ? std::string("not refused") : result.error();
  });
  // A well-formed signature, so that the download starts.
  write_file(dir / "signed.bin", "x");
  const std::string signature = sign_file(dir / "signed.bin");
  measure("endless installer", [&] {
    std::uint64_t received = 0;
    auto result = (*updater)->download_and_verify(
        {"1.4.17", server.url("/installer.bin"), signature},
        [&](std::size_t length, std::optional<std::uint64_t>) { received += length; });
    return (result ? std::string("not refused") : result.error()) + ", " +
           std::to_string(received) + " bytes received";
  });
}
