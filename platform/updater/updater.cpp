// The updater built from the settings: feed check, download with verification, installation.
#include "platform/updater.h"

#include <nlohmann/json.hpp>

#include "platform/minisign/minisign.h"
#include "platform/updater/updater_internal.h"

namespace platform {

namespace {

using updater_internal::HttpOptions;

// Used when the settings name no windows.installMode.
constexpr std::string_view kDefaultInstallMode = "passive";
// The feed answer is a small JSON document.
constexpr std::uint64_t kMaxFeedBytes = std::uint64_t{1} << 20;
// The installer is collected in memory: a longer answer, endless or not, fails the download
// instead of filling the memory.
constexpr std::uint64_t kMaxInstallerBytes = std::uint64_t{512} << 20;

// The parts of the settings JSON needed later: the first endpoint, the parsed key and the install
// mode's arguments.
struct Settings {
  std::string endpoint;
  minisign::PublicKey key;
  std::vector<std::string> install_arguments;
};

Result<Settings> parse_settings(const std::string& text) {
  // Malformed JSON yields a discarded value instead of an exception, and is checked next.
  auto json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded() || !json.is_object()) return Error{"updater settings: not an object"};
  Settings settings;

  auto endpoints = json.find("endpoints");
  // Only the first endpoint is used, and it must be a string; any others are ignored.
  if (endpoints == json.end() || !endpoints->is_array() || endpoints->empty() ||
      !(*endpoints)[0].is_string())
    return Error{"updater settings: no endpoint"};
  settings.endpoint = (*endpoints)[0].get<std::string>();

  auto pubkey = json.find("pubkey");
  if (pubkey == json.end() || !pubkey->is_string()) return Error{"updater settings: no pubkey"};
  auto key = minisign::parse_public_key(pubkey->get_ref<const std::string&>());
  if (!key) return Error{"updater settings: " + key.error()};
  settings.key = *key;

  std::string mode(kDefaultInstallMode);
  // An absent or non-object "windows" keeps the default; an installMode that is present but not a
  // string is an error.
  if (auto windows = json.find("windows"); windows != json.end() && windows->is_object()) {
    if (auto m = windows->find("installMode"); m != windows->end()) {
      if (!m->is_string()) return Error{"updater settings: installMode is not a text"};
      mode = m->get<std::string>();
    }
  }
  auto arguments = install_mode_arguments(mode);
  if (!arguments) return Error{"updater settings: unknown install mode " + mode};
  settings.install_arguments = std::move(*arguments);
  return settings;
}

// Each call makes its own request with the stored options; no state changes between calls.
class CurlUpdater : public Updater {
 public:
  CurlUpdater(Settings settings, std::string current_version, HttpOptions http)
      : settings_(std::move(settings)),
        current_version_(std::move(current_version)),
        http_(std::move(http)) {}

  Result<std::optional<Release>> check() override {
    std::string body;
    auto status = updater_internal::http_get(
        settings_.endpoint, http_, kMaxFeedBytes,
        [&](std::span<const std::uint8_t> piece, std::optional<std::uint64_t>) {
          body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
        });
    if (!status) return Error{status.error()};
    // A 204 answer means no update, and its body is not parsed.
    if (*status == 204) return std::optional<Release>();
    return parse_release_manifest(body, current_version_, current_platform_key());
  }

  Result<std::vector<std::uint8_t>> download_and_verify(const Release& release,
                                                        const ChunkCallback& on_chunk) override {
    // A signature that cannot be read would reject any download: fail before fetching it.
    auto signature = minisign::parse_signature(release.signature);
    if (!signature) return Error{signature.error()};
    std::vector<std::uint8_t> installer;
    // Marks the first piece, so the reservation is tried only once.
    bool first = true;
    auto status = updater_internal::http_get(
        release.download_url, http_, kMaxInstallerBytes,
        [&](std::span<const std::uint8_t> piece, std::optional<std::uint64_t> content_length) {
          // A valid Content-Length (within the bound) reserves the whole buffer at once, so that
          // it is not reallocated, and briefly doubled, while it grows.
          if (first && content_length && *content_length <= kMaxInstallerBytes)
            installer.reserve(static_cast<std::size_t>(*content_length));
          first = false;
          // The caller sees each piece before it is appended, such as for progress.
          if (on_chunk) on_chunk(piece.size(), content_length);
          installer.insert(installer.end(), piece.begin(), piece.end());
        });
    if (!status) return Error{status.error()};
    // Verification covers the whole body once it has arrived; unverified bytes are never returned.
    auto verified = minisign::verify(settings_.key, *signature, installer);
    if (!verified) return Error{verified.error()};
    return installer;
  }

  Status install(const std::vector<std::uint8_t>& installer,
                 const std::function<void()>& before_exit) override {
    // On success this does not return, since the process exits.
    return updater_internal::start_installer_and_exit(installer, settings_.install_arguments,
                                                      before_exit);
  }

 private:
  Settings settings_;
  std::string current_version_;
  HttpOptions http_;
};

}  // namespace

Result<std::unique_ptr<Updater>> build_updater(const UpdaterConfig& config,
                                               std::chrono::milliseconds timeout) {
  // Settings errors already carry their "updater settings:" prefix.
  auto settings = parse_settings(config.settings_json);
  if (!settings) return Error{settings.error()};
  HttpOptions http;
  http.timeout = timeout;
  // The User-Agent is the product name followed by "/1.4.16", for example.
  http.user_agent = config.product_name + "/" + config.current_version;
  if (config.extra_ca_file) {
    auto bundle = updater_internal::combined_ca_bundle(*config.extra_ca_file);
    if (!bundle) return Error{bundle.error()};
    // Held as a shared const string, so copies of HttpOptions share one bundle.
    http.ca_bundle = std::make_shared<const std::string>(std::move(*bundle));
  }
  return std::unique_ptr<Updater>(
      std::make_unique<CurlUpdater>(std::move(*settings), config.current_version, std::move(http)));
}

}  // namespace platform
