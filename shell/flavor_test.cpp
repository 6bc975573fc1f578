/*
 * Reads the test settings from the environment once, on the first call, and keeps them for later
 * calls. Start-up figures are reported only when OMBELUNE_STARTUP_TIMES is exactly "1".
 */
#include "shell/flavor.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/startup_times.h"

namespace shell {

const FlavorSettings& flavor_settings() {
  static const FlavorSettings settings = [] {
    FlavorSettings s;
    if (const char* ca = std::getenv("OMBELUNE_TEST_CA_FILE")) s.extra_ca_file = ca;
    if (const char* stop = std::getenv("OMBELUNE_TEST_STOP_SECONDS")) {
      // strtoull gives 0 for text with no leading digits, so a set but non-numeric value means
      // zero seconds.
      s.stop_seconds = std::strtoull(stop, nullptr, 10);
    }
    if (const char* key = std::getenv("OMBELUNE_TEST_UPDATER_PUBKEY")) s.updater_pubkey = key;
    return s;
  }();
  return settings;
}

void start_flavor_facilities() {
  const char* times = std::getenv("OMBELUNE_STARTUP_TIMES");
  if (times && std::string_view(times) == "1") platform::report_startup_times();
}

}  // namespace shell
