// The compiled-in application context: identity, version, content-security policy, updater
// settings, default window icon and the embedded startup page.
//
// There is no page-command channel at all: pages reach the shell only through what the window
// handlers watch (navigation, new windows, downloads, titles), so the context carries no
// permission manifests and no grants.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/asset_table.h"
#include "platform/app.h"
#include "platform/text/text_numbers.h"

namespace config {

// The maker's download server: the update feed, the startup page's background feed and the
// page's connect-src all name this one host.
inline constexpr std::string_view kDownloadHost = "telechargement.ombelune.fr";
inline constexpr std::string_view kProductName = "Ombelune Desktop";
// The project version in CMakeLists.txt, handed in by the build.
inline constexpr std::string_view kVersion = OMBELUNE_VERSION;
inline constexpr std::string_view kIdentifier = "com.ombelune.locale";
inline constexpr std::string_view kAuthors = "Ombelune";
inline constexpr std::string_view kDescription = "Ombelune Desktop — édition locale";
inline constexpr std::string_view kInternalName = "ombelune-desktop";

// Minisign public key of the release signing key, as the Base64 of the whole two-line key file.
inline constexpr std::string_view kUpdaterPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IDIwNDIzMTI4MDczNEQ0QTIKUldTaTFEUUhLREZD"
    "SUZydHhlN3F3NExUOGhLMmF2T2c3NytwV0M5OE5DMFR1OEZzRURLdDhybkYK";

// The package's version: three numbers, nothing else (platform::parse_version_numbers).
using SemVer = platform::VersionNumbers;

// The updater facility's settings: {"endpoints": [...], "pubkey": "...", "windows": {...}}, in
// that key order.
using UpdaterSettings = nlohmann::ordered_json;
UpdaterSettings updater_settings();

// The content-security policy of every HTML page served from the asset table.
std::string content_security_policy();

struct ShellConfig {
  std::string product_name;
  std::string executable_name;
  std::string version;
  std::string identifier;
  std::string content_security_policy;
  bool freeze_prototypes = false;
  bool extend_policy = true;
  std::string frontend_folder;  // build time only: what tools/asset_gen compiles in
  std::vector<std::string> bundle_icons;
  std::string installer_licence_file;
  std::map<std::string, nlohmann::ordered_json> facility_settings;  // "updater" → UpdaterSettings
};

struct PackageIdentity {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string internal_name;
};

struct AppContext {
  ShellConfig config;
  std::shared_ptr<const EmbeddedAssetTable> assets;
  std::vector<platform::Image> window_icons;  // smallest first
  PackageIdentity package;
};

// Asks the system for its icon size; called once, on the context thread.
AppContext build_app_context(EmbeddedAssetTable assets);
// The same with the system's icon size given (0 or less: none).
AppContext build_app_context(EmbeddedAssetTable assets, int system_icon_size);

// What the window shell reads from the context.
platform::AppConfig to_platform_config(const AppContext& context);

}  // namespace config
