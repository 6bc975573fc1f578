// Arbitrary feed answers through the release-manifest parser, and arbitrary version pairs
// through the version order: no crash, a release only when it is newer, and a consistent order.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/updater.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto release = platform::parse_release_manifest(text, "1.4.16", "linux-x86_64");
  if (release.ok() && release->has_value()) {
    const auto& r = **release;
    if (platform::compare_versions(r.version, "1.4.16") != 1) std::abort();
    if (r.download_url.empty()) std::abort();
  }

  FuzzedDataProvider provider(data, size);
  const std::string a = provider.ConsumeRandomLengthString(64);
  const std::string b = provider.ConsumeRemainingBytesAsString();
  auto ab = platform::compare_versions(a, b);
  auto ba = platform::compare_versions(b, a);
  if (ab.has_value() != ba.has_value()) std::abort();
  if (ab && *ab != -*ba) std::abort();
  if (ab && platform::compare_versions(a, a) != 0) std::abort();
  return 0;
}
