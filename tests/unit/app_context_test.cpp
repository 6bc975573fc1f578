/*
 * Tests the application context built from an empty embedded asset table: the fixed shell and
 * package values, and the updater settings' JSON key order. It also checks that the feed's host
 * appears in the content security policy, the exact layout of the updater public key, and the
 * window icons produced for each system icon size. Finally it covers the conversion into the
 * platform config, and the strict version parser and its ordering.
 */
#include "config/app_context.h"

#include <gtest/gtest.h>
#include <sodium.h>

namespace {

using config::SemVer;

// The output buffer is as long as the input, which is always enough because base64 decodes to
// fewer bytes. On failure a marker string is returned, so size checks fail plainly instead of
// reading garbage.
std::string decode_base64(std::string_view b64) {
  std::string out(b64.size(), '\0');
  std::size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), b64.data(),
                        b64.size(), nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return "<not base64>";
  out.resize(len);
  return out;
}

TEST(AppContext, ShellConfigValues) {
  // The second argument is the system icon size; as the icon cases show, 0 adds no extra size.
  const config::AppContext c = config::build_app_context(config::EmbeddedAssetTable{}, 0);
  EXPECT_EQ(c.config.product_name, "Ombelune Desktop");
  EXPECT_EQ(c.config.executable_name, "Ombelune Desktop");
  EXPECT_EQ(c.config.version, config::kVersion);
  EXPECT_EQ(c.config.identifier, "com.ombelune.locale");
  EXPECT_EQ(c.config.content_security_policy,
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data:; connect-src 'self' https://telechargement.ombelune.fr");
  EXPECT_FALSE(c.config.freeze_prototypes);
  EXPECT_TRUE(c.config.extend_policy);
  EXPECT_EQ(c.config.frontend_folder, "../src");
  EXPECT_EQ(c.config.bundle_icons,
            (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                      "icons/128x128@2x.png", "icons/icon.ico"}));
  EXPECT_EQ(c.config.installer_licence_file, "installateur/licence.txt");
  EXPECT_EQ(c.config.facility_settings.size(), 1u);
  ASSERT_TRUE(c.assets);

  EXPECT_EQ(c.package.name, "Ombelune Desktop");
  // The package version is the parsed form of the same version text the config carries.
  EXPECT_EQ(c.package.version, platform::parse_version_numbers(config::kVersion));
  EXPECT_EQ(c.package.authors, "Ombelune");
  EXPECT_EQ(c.package.description,
            "Ombelune Desktop \xE2\x80\x94 \xC3\xA9"
            "dition locale");
  EXPECT_EQ(c.package.internal_name, "ombelune-desktop");
}

TEST(AppContext, UpdaterSettingsKeepTheirKeyOrder) {
  const config::AppContext c = config::build_app_context(config::EmbeddedAssetTable{}, 0);
  // The expected text fixes the key order as endpoints, then pubkey, then windows, not just the
  // key set.
  const std::string json = c.config.facility_settings.at("updater").dump();
  EXPECT_EQ(json,
            "{\"endpoints\":[\"https://telechargement.ombelune.fr/telecharger/desktop-local/"
            "latest.json\"],\"pubkey\":\"" +
                std::string(config::kUpdaterPublicKey) +
                "\",\"windows\":{\"installMode\":\"passive\"}}");
  // The feed's host is the policy's connect-src host.
  EXPECT_NE(c.config.content_security_policy.find("https://" + std::string(config::kDownloadHost)),
            std::string::npos);
}

TEST(AppContext, PubkeyIsAMinisignPublicKeyFile) {
  const std::string_view b64 = config::kUpdaterPublicKey;
  // 152 base64 characters with no padding decode to exactly 152/4*3 = 114 bytes.
  ASSERT_EQ(b64.size(), 152u);
  EXPECT_NE(b64.back(), '=');
  const std::string file = decode_base64(b64);
  ASSERT_EQ(file.size(), 114u);
  const std::size_t nl = file.find('\n');
  // The 114 bytes are a 56-character comment line, a newline, a 56-character key line and a final
  // newline: 56+1+56+1 = 114.
  ASSERT_EQ(nl, 56u);
  ASSERT_EQ(file.back(), '\n');
  const std::string comment = file.substr(0, nl);
  // The length size-nl-2 skips both newlines: 114-56-2 = 56 characters of key.
  const std::string key_line = file.substr(nl + 1, file.size() - nl - 2);
  EXPECT_EQ(key_line.size(), 56u);
  EXPECT_EQ(comment.rfind("untrusted comment: ", 0), 0u) << comment;
  // The last 16 characters of the comment line must be the key id in upper-case hex.
  const std::string id_hex = comment.substr(comment.size() - 16);
  for (char ch : id_hex) EXPECT_TRUE(std::isdigit(ch) || (ch >= 'A' && ch <= 'F')) << id_hex;

  const std::string key = decode_base64(key_line);
  // The 56 base64 characters decode to 42 bytes: a 2-byte "Ed" tag, an 8-byte key id and a 32-byte
  // Ed25519 public key.
  ASSERT_EQ(key.size(), 42u);
  EXPECT_EQ(key.substr(0, 2), "Ed");
  // minisign shows the key id as the little-endian number of its 8 bytes.
  char shown[17];
  // The id bytes sit at offsets 2 to 9 and are printed from the last to the first: i=0 prints
  // key[9] and i=7 prints key[2]. Each snprintf of size 3 writes two digits and a NUL, and the
  // last NUL lands in shown[16].
  for (int i = 0; i < 8; ++i)
    std::snprintf(shown + 2 * i, 3, "%02X", static_cast<unsigned char>(key[2 + 7 - i]));
  EXPECT_EQ(std::string(shown, 16), id_hex);
}

// Every size the package installs, and the system's own size when it is another: each a real
// image of the application icon at that size.
TEST(AppContext, WindowIconsAtEveryInstalledSize) {
  struct Case {
    int system_size;
    std::vector<std::uint32_t> sizes;
  };
  // A system size of 0 or less adds nothing, and one that is already installed (48 or 256) is not
  // repeated. Any other size (16, 64 or 300) joins the list in ascending order.
  const std::vector<Case> cases = {
      {0, {32, 48, 128, 256}},        {-3, {32, 48, 128, 256}},     {48, {32, 48, 128, 256}},
      {256, {32, 48, 128, 256}},      {16, {16, 32, 48, 128, 256}}, {64, {32, 48, 64, 128, 256}},
      {300, {32, 48, 128, 256, 300}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.system_size);
    const config::AppContext context =
        config::build_app_context(config::EmbeddedAssetTable{}, c.system_size);
    std::vector<std::uint32_t> sizes;
    for (const platform::Image& icon : context.window_icons) {
      const std::uint32_t want = icon.width;
      sizes.push_back(want);
      EXPECT_EQ(icon.height, want);
      ASSERT_EQ(icon.rgba.size(), std::size_t(want) * want * 4);
      // rgba[3] is the alpha of the top-left pixel, which must be nearly transparent.
      EXPECT_LT(icon.rgba[3], 32) << "transparent corner at " << want;
      // The pixel offset for the centre is (row*width+column)*4; for want=32 that is (16*32+16)*4
      // = 2112.
      const std::uint8_t* centre = &icon.rgba[(std::size_t(want / 2) * want + want / 2) * 4];
      EXPECT_EQ(centre[3], 255) << "opaque tile at " << want;
      bool brand_blue = false;  // #01A9F2 somewhere in the ring
      // Steps one pixel (4 bytes) at a time and accepts red below 16, green and blue within 11 of
      // the target values, and full opacity.
      for (std::size_t i = 0; i < icon.rgba.size(); i += 4)
        brand_blue |= icon.rgba[i] < 16 && std::abs(icon.rgba[i + 1] - 0xA9) < 12 &&
                      std::abs(icon.rgba[i + 2] - 0xF2) < 12 && icon.rgba[i + 3] == 255;
      EXPECT_TRUE(brand_blue) << want;
    }
    EXPECT_EQ(sizes, c.sizes);
  }
}

TEST(AppContext, PlatformConfig) {
  const config::AppContext c = config::build_app_context(config::EmbeddedAssetTable{}, 0);
  const platform::AppConfig p = config::to_platform_config(c);
  EXPECT_EQ(p.identifier, "com.ombelune.locale");
  EXPECT_EQ(p.product_name, "Ombelune Desktop");
  EXPECT_EQ(p.version, config::kVersion);
  EXPECT_EQ(p.content_security_policy, c.config.content_security_policy);
  // The same asset provider object is shared, compared by address.
  EXPECT_EQ(p.assets.get(), c.assets.get());
  ASSERT_EQ(p.window_icons.size(), c.window_icons.size());
  EXPECT_EQ(p.window_icons.front().width, 32u);
  // The updater gets exactly the serialised settings checked for key order above.
  EXPECT_EQ(p.updater.settings_json, c.config.facility_settings.at("updater").dump());
  EXPECT_EQ(p.updater.current_version, config::kVersion);
  EXPECT_EQ(p.updater.product_name, "Ombelune Desktop");
  EXPECT_FALSE(p.updater.extra_ca_file);
}

TEST(VersionNumbers, Cases) {
  struct Case {
    const char* text;
    std::optional<SemVer> want;
  };
  // Only three plain decimal fields are accepted, each without leading zeros, signs, spaces or
  // suffixes and each fitting 64 bits. 18446744073709551615 is 2^64-1, and one more overflows.
  const Case cases[] = {
      {"1.4.16", SemVer{1, 4, 16}},
      {"0.0.0", SemVer{0, 0, 0}},
      {"10.20.30", SemVer{10, 20, 30}},
      {"18446744073709551615.0.0", SemVer{18446744073709551615ULL, 0, 0}},
      {"18446744073709551616.0.0", std::nullopt},  // overflow
      {"", std::nullopt},
      {"1.4", std::nullopt},
      {"1.4.16.0", std::nullopt},
      {"1.4.16-beta.1", std::nullopt},
      {"1.4.16+build", std::nullopt},
      {"01.4.16", std::nullopt},
      {"1.04.16", std::nullopt},
      {"1..16", std::nullopt},
      {"1.4.", std::nullopt},
      {" 1.4.16", std::nullopt},
      {"1.4.16 ", std::nullopt},
      {"v1.4.16", std::nullopt},
      {"+1.4.16", std::nullopt},
      {"-1.4.16", std::nullopt},
      {"1.4.1a", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::parse_version_numbers(c.text), c.want) << '"' << c.text << '"';
}

// Fields compare as numbers, so 1.9.0 orders before 1.10.0 even though text comparison would put
// it after.
TEST(VersionNumbers, OrdersNumerically) {
  const SemVer v = *platform::parse_version_numbers("1.4.16");
  EXPECT_EQ(v, *platform::parse_version_numbers("1.4.16"));
  EXPECT_LT(v, *platform::parse_version_numbers("1.4.17"));
  EXPECT_LT(v, *platform::parse_version_numbers("1.5.0"));
  EXPECT_GT(v, *platform::parse_version_numbers("1.4.9"));
  EXPECT_LT(*platform::parse_version_numbers("1.9.0"), *platform::parse_version_numbers("1.10.0"));
}

}  // namespace
