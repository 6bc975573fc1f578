// The compiled-in application context: identity, version, content-security policy, updater
// settings, default window icon and the embedded startup page.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/asset_table.h"
#include "platform/app.h"

namespace config {

// The maker's download server: the update feed, the startup page's background feed and the
// page's connect-src all name this one host.
inline constexpr std::string_view kDownloadHost = "telechargement.ombelune.fr";
inline constexpr std::string_view kProductName = "Ombelune Desktop";
inline constexpr std::string_view kVersion = "1.4.16";
inline constexpr std::string_view kIdentifier = "com.ombelune.locale";

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  friend auto operator<=>(const SemVer&, const SemVer&) = default;
};
// Three dot-separated decimal numbers, nothing else.
std::optional<SemVer> parse_semver(std::string_view text);

struct ShellConfig {
  std::string product_name;
  std::string executable_name;
  std::string version;
  std::string identifier;
  std::string content_security_policy;
  bool freeze_prototypes = false;
  bool extend_policy = true;
  std::string frontend_folder;
  std::vector<std::string> bundle_icons;
  std::string installer_licence_file;
  std::string updater_settings_json;  // the "updater" entry of the facility settings, key order kept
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
  std::optional<platform::Image> default_window_icon;
  PackageIdentity package;
};

AppContext build_app_context(EmbeddedAssetTable assets);

// What the window shell reads from the context.
platform::AppConfig to_platform_config(const AppContext& context);

}  // namespace config
