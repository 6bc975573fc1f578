/*
 * Builds the compiled-in application context and converts it to the platform's configuration.
 * `updater_settings` assembles the updater's JSON and `content_security_policy` the page policy;
 * `build_app_context` fills the shell config, asset table and package identity from the header's
 * constants. `to_platform_config` reads that context afterwards and depends on the "updater" entry
 * that `build_app_context` inserts.
 */
#include "config/app_context.h"

#include <utility>

#include "config/window_icon.h"
#include "platform/base/fatal.h"

namespace config {
namespace {

// A broken invariant if the compiled-in version ever stops parsing.
SemVer package_version(std::string_view text) {
  // `kVersion` comes from the build. If it is not three numbers the program stops here, so a
  // context never holds a version string and a `SemVer` that disagree.
  const std::optional<SemVer> v = platform::parse_version_numbers(text);
  if (!v) platform::fatal("the package version does not parse as a semantic version");
  return *v;
}

}  // namespace

UpdaterSettings updater_settings() {
  UpdaterSettings s = UpdaterSettings::object();
  s["endpoints"] = UpdaterSettings::array(
      {"https://" + std::string(kDownloadHost) + "/telecharger/desktop-local/latest.json"});
  s["pubkey"] = std::string(kUpdaterPublicKey);
  s["windows"] = UpdaterSettings{{"installMode", "passive"}};
  return s;
}

// Scripts and connections are limited to the app's own origin, plus the download host for
// connections. Inline styles are allowed; inline scripts are not.
std::string content_security_policy() {
  return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
         "img-src 'self' data:; connect-src 'self' https://" +
         std::string(kDownloadHost);
}

AppContext build_app_context(EmbeddedAssetTable assets, int system_icon_size) {
  AppContext context;
  ShellConfig& c = context.config;
  c.product_name = kProductName;
  c.executable_name = kProductName;
  c.version = kVersion;
  c.identifier = kIdentifier;
  c.content_security_policy = content_security_policy();
  c.freeze_prototypes = false;
  c.extend_policy = true;
  c.frontend_folder = "../src";
  c.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                    "icons/icon.ico"};
  c.installer_licence_file = "installateur/licence.txt";
  // The context is new, so `emplace` always inserts here; it would never overwrite an existing
  // entry.
  c.facility_settings.emplace("updater", updater_settings());

  // The table is moved into shared const ownership, so the platform config copied from this
  // context shares it rather than copying it.
  context.assets = std::make_shared<const EmbeddedAssetTable>(std::move(assets));
  context.window_icons = window_icons(system_icon_size);

  PackageIdentity& p = context.package;
  p.name = kProductName;
  p.version = package_version(kVersion);
  p.authors = kAuthors;
  p.description = kDescription;
  p.internal_name = kInternalName;
  return context;
}

platform::AppConfig to_platform_config(const AppContext& context) {
  platform::AppConfig out;
  out.identifier = context.config.identifier;
  out.product_name = context.package.name;
  out.version = context.config.version;
  out.content_security_policy = context.config.content_security_policy;
  out.assets = context.assets;
  out.window_icons = context.window_icons;
  // `at` throws if "updater" is missing. `dump` keeps `ordered_json` insertion order: endpoints,
  // pubkey, windows.
  out.updater.settings_json = context.config.facility_settings.at("updater").dump();
  out.updater.current_version = context.config.version;
  out.updater.product_name = context.package.name;
  return out;
}

}  // namespace config
