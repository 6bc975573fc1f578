// Endless answers from the update server: how long the updater takes to refuse an endless feed
// and an endless installer (both chunked, with no Content-Length) and the process's peak memory
// growth meanwhile. The local HTTPS feed server streams until the client hangs up.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "../tests/unit/update_support.h"
#include "platform/updater.h"

namespace {

using namespace update_support;

// kB → bytes, from /proc/self/status.
std::uint64_t status_bytes(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::stoull(line.substr(std::strlen(field))) * 1024;
  return 0;
}

template <class F>
void measure(const char* what, F&& request) {
  std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak to the current size
  const std::uint64_t before = status_bytes("VmRSS:");
  const auto start = std::chrono::steady_clock::now();
  const std::string outcome = request();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::uint64_t peak = status_bytes("VmHWM:");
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
  ::setenv("NO_PROXY", "127.0.0.1", 1);
  FeedServer server(certs, dir / "routes.json");

  platform::UpdaterConfig config;
  config.settings_json = "{\"endpoints\":[\"" + server.url("/feed") + "\"],\"pubkey\":\"" +
                         public_key("test-minisign") +
                         "\",\"windows\":{\"installMode\":\"passive\"}}";
  config.current_version = "1.4.16";
  config.product_name = "Ombelune Desktop";
  config.extra_ca_file = certs.ca_cert.string();
  // A limit far above the refusal, so that the figures show the bound, not the time-out.
  auto updater = platform::build_updater(config, std::chrono::minutes(10));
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
