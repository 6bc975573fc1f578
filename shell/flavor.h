// Settings that only the test flavour of the program reads from its environment; the release
// flavour answers nothing for each, so it runs on the compiled-in values alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace shell {

struct FlavorSettings {
  std::optional<std::string> extra_ca_file;   // OMBELUNE_TEST_CA_FILE
  std::optional<std::uint64_t> stop_seconds;  // OMBELUNE_TEST_STOP_SECONDS
  // Releases in tests are signed with a test key; the release flavour trusts only its own.
  std::optional<std::string> updater_pubkey;  // OMBELUNE_TEST_UPDATER_PUBKEY
};

const FlavorSettings& flavor_settings();

// Turns on the test flavour's own facilities, once, before the application is built: with
// OMBELUNE_STARTUP_TIMES=1, the start-up figures on stderr. The release flavour has none.
void start_flavor_facilities();

}  // namespace shell
