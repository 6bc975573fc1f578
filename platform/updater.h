// The updater facility: release check against a JSON feed, download with progress, minisign
// verification, and installation (the verified installer started detached, then exit 0).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace platform {

struct UpdaterConfig {
  std::string settings_json;    // {"endpoints":[...],"pubkey":"...","windows":{"installMode":...}}
  std::string current_version;  // "1.4.16"
  std::string product_name;
  std::optional<std::string>
      extra_ca_file;  // test builds only; release builds trust the system store
};

struct Release {
  std::string version;
  std::string download_url;
  std::string signature;  // Base64 of the whole minisign signature file
};

// Called for each piece of the body before it is added: its length, and Content-Length when the
// server sent a valid one.
using ChunkCallback =
    std::function<void(std::size_t chunk_length, std::optional<std::uint64_t> content_length)>;

class Updater {
 public:
  virtual ~Updater() = default;
  // A newer release, nothing (204, or not newer), or an error.
  virtual Result<std::optional<Release>> check() = 0;
  // The installer's bytes once their signature verified against the configured key.
  virtual Result<std::vector<std::uint8_t>> download_and_verify(const Release& release,
                                                                const ChunkCallback& on_chunk) = 0;
  // Writes the installer to a new private folder, starts it detached in the configured install
  // mode, runs `before_exit` once it has started and ends the process with code 0. Returns only
  // on error, without running `before_exit`.
  virtual Status install(const std::vector<std::uint8_t>& installer,
                         const std::function<void()>& before_exit) = 0;
};

// Each whole request (connection to last byte) is bounded by `timeout`. Fails when the settings
// are unusable (no endpoint, a malformed public key, an unknown install mode) or the extra CA
// file cannot be read.
Result<std::unique_ptr<Updater>> build_updater(const UpdaterConfig& config,
                                               std::chrono::milliseconds timeout);

// The parts of the updater below are pure functions, apart for tests and fuzzing.

// The manifest key of the platform this program was built for, such as "linux-x86_64".
std::string_view current_platform_key();

// Reads a feed answer: {"version": "1.4.17", "notes"?: text, "pub_date"?: text,
//   "platforms": {"<platform key>": {"url": text, "signature": text}, ...}}.
// Versions are semantic versions ("v" prefix tolerated, 256 bytes at most) compared by semver
// precedence, so a pre-release is older than its release and build metadata is ignored. A release
// that is not newer than `current_version` gives nothing; a newer one without an entry for
// `platform_key`, or any malformed answer, is an error.
Result<std::optional<Release>> parse_release_manifest(std::string_view text,
                                                      std::string_view current_version,
                                                      std::string_view platform_key);

// -1, 0 or 1 as `a` is older than, equal to or newer than `b`; nothing when either is malformed
// or longer than 256 bytes.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

// The installer's arguments for an install mode ("passive", "basicUi", "quiet"); nothing for
// an unknown mode.
std::optional<std::vector<std::string>> install_mode_arguments(std::string_view install_mode);

}  // namespace platform
