// The updater against a local HTTPS feed (tests/fixtures/update_feed_server.py) with a test CA,
// and its pure parts: the release manifest, version order, settings and install modes.
#include "platform/updater.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "platform/updater/updater_internal.h"
#include "support/patience.h"
#include "support/update_support.h"

namespace {

using namespace update_support;
using nlohmann::json;
using platform::Release;

// The version the updater under test runs as; the feeds offer 1.4.15, "v1.4.16" and 1.4.17 against
// it, so only 1.4.17 counts as newer.
constexpr std::string_view kCurrent = "1.4.16";

// Builds a release manifest's JSON text with fixed notes and date; `platforms` maps each platform
// key to an object made by `entry`.
std::string manifest(const std::string& version, const json& platforms) {
  return json{{"version", version},
              {"notes", "Corrections"},
              {"pub_date", "2025-06-01T10:00:00Z"},
              {"platforms", platforms}}
      .dump();
}

// One platform entry: the installer's address and the signature text that download_and_verify
// checks it against.
json entry(const std::string& url, const std::string& signature) {
  return json{{"url", url}, {"signature", signature}};
}

// Settings with a single endpoint; the default "passive" mode is what makes the death test expect
// the arguments "/P /UPDATE /R".
std::string settings_json(const std::string& endpoint, const std::string& pubkey,
                          const std::string& install_mode = "passive") {
  return json{
      {"endpoints", {endpoint}}, {"pubkey", pubkey}, {"windows", {{"installMode", install_mode}}}}
      .dump();
}

// One feed server for the whole suite: every scenario is a path of its own.
class UpdaterTest : public ::testing::Test {
 protected:
  // Runs once before any test: makes the folder, certificates, installer and its signatures,
  // writes the route table and starts the one server that every test reaches through `url`,
  // `plain_url` and `config`.
  static void SetUpTestSuite() {
    // Requests to the local server must not go through a proxy of the environment.
    ::setenv("NO_PROXY", "127.0.0.1", 1);
    ::setenv("no_proxy", "127.0.0.1", 1);
    dir_ = new TempDir();
    certs_ = make_test_certificates(dir_->path());

    // A fixed seed gives the same installer bytes, and so the same signatures, on every run.
    std::mt19937 random(7);
    // 3 MiB and 123 bytes: with the slow route's 65536-byte pieces that is 48 full pieces and a
    // last one of 123 bytes.
    installer_.resize(3 * 1048576 + 123);
    for (auto& b : installer_) b = static_cast<char>(random());
    write_file(*dir_ / "installer.bin", installer_);
    // The good signature: the download tests expect it to verify against the key that `config`
    // puts in the settings.
    signature_ = sign_file(*dir_ / "installer.bin");
    // A valid signature over other bytes, which the download test expects to fail with "does not
    // match".
    write_file(*dir_ / "other.bin", "not the installer");
    signature_of_other_file_ = sign_file(*dir_ / "other.bin");
    // The installer's exact bytes signed with another key, so that only the key differs from
    // signature_.
    write_file(*dir_ / "copy.bin", installer_);
    signature_by_other_key_ = sign_file(
        *dir_ / "copy.bin", {.key_name = "test-other", .legacy = false, .trusted_comment = {}});

    const std::string installer_file = (*dir_ / "installer.bin").string();
    // "{base}" is left for the server to fill with its own address, which is why download_url
    // comes back as server_->url("/installer.bin").
    const std::string newer_entry = entry("{base}/installer.bin", signature_).dump();
    const std::string newer_manifest =
        manifest("1.4.17", {{"linux-x86_64", json::parse(newer_entry)}});
    // The same release as the other schemes give it, for the https-only cases.
    write_file(*dir_ / "feed.json", newer_manifest);
    // The newer manifest behind file: and data: addresses, used only to show that these schemes
    // are refused, both directly and as redirect targets.
    file_feed_ = "file://" + (*dir_ / "feed.json").string();
    data_feed_ = "data:application/json;base64," + base64(newer_manifest);
    // Holds no "{base}", so that its size is what the server sends.
    const std::string plain_manifest =
        manifest("1.4.17", {{"linux-x86_64", entry("https://127.0.0.1/i.bin", "c2ln")}});
    // Each route gives a status, headers, a body or a file, and options for piece size, a missing
    // or false length, holding and endless bodies; "{base}" and "{plain}" stand for the server's
    // https and plain http addresses.
    json routes = {
        {"/feed/none", {{"status", 204}}},
        {"/feed/older", {{"body", manifest("1.4.15", {{"linux-x86_64", entry("{base}/x", "s")}})}}},
        {"/feed/equal",
         {{"body", manifest("v1.4.16", {{"linux-x86_64", entry("{base}/x", "s")}})}}},
        {"/feed/newer",
         {{"body", manifest("1.4.17", {{"windows-x86_64", entry("{base}/setup.exe", "w")},
                                       {"linux-x86_64", json::parse(newer_entry)}})}}},
        {"/feed/redirect", {{"status", 302}, {"headers", {{"Location", "{base}/feed/newer"}}}}},
        {"/feed/other-platform",
         {{"body", manifest("1.4.17", {{"windows-x86_64", entry("{base}/setup.exe", "w")}})}}},
        {"/feed/broken", {{"body", "{\"version\": \"1.4.17\", \"platforms\": {"}}},
        {"/feed/error", {{"status", 500}, {"body", manifest("1.4.17", json::object())}}},
        {"/installer.bin", {{"body_file", installer_file}}},
        {"/installer-chunked.bin",
         {{"body_file", installer_file}, {"length", false}, {"chunk", 100000}}},
        // Stops after its first piece until the test lets it go on: only the timeout ends it.
        {"/installer-slow.bin",
         {{"body_file", installer_file},
          {"chunk", 65536},
          {"hold_after", 65536},
          {"hold_until", (*dir_ / "slow-release").string()}}},
        // Bounds: a feed answer holds 1 MiB at most, an installer 512 MiB.
        {"/feed/padded-to-bound", {{"body", padded(plain_manifest, kMaxFeed)}}},
        {"/feed/padded-past-bound", {{"body", padded(plain_manifest, kMaxFeed + 1)}}},
        {"/feed/endless", {{"endless", true}, {"chunk", 16384}}},
        {"/installer-endless.bin", {{"endless", true}, {"chunk", 1 << 20}}},
        {"/installer-announced-past-bound.bin",
         {{"endless", true}, {"chunk", 1 << 20}, {"length", kMaxInstaller + 1}}},
        // https only, redirects included.
        {"/feed/to-http", {{"status", 302}, {"headers", {{"Location", "{plain}/feed/newer"}}}}},
        {"/feed/to-file", {{"status", 302}, {"headers", {{"Location", file_feed_}}}}},
        {"/feed/to-data", {{"status", 302}, {"headers", {{"Location", data_feed_}}}}},
        {"/installer-to-http.bin",
         {{"status", 302}, {"headers", {{"Location", "{plain}/installer.bin"}}}}},
    };
    write_file(*dir_ / "routes.json", routes.dump());
    // plain=true also makes the server answer plain http, which plain_url and "{plain}" reach.
    server_ = new FeedServer(certs_, *dir_ / "routes.json", /*plain=*/true);
  }
  // The server is stopped before the folder holding the files it serves is removed.
  static void TearDownTestSuite() {
    delete server_;
    delete dir_;
  }

  // Settings that point at one path of the server and carry the test key; test_ca=false leaves out
  // the test CA, so only the system store is trusted.
  static platform::UpdaterConfig config(const std::string& feed_path, bool test_ca = true) {
    platform::UpdaterConfig c;
    c.settings_json = settings_json(server_->url(feed_path), public_key("test-minisign"));
    c.current_version = std::string(kCurrent);
    c.product_name = "Ombelune Desktop";
    if (test_ca) c.extra_ca_file = certs_.ca_cert.string();
    return c;
  }
  // Requests to the local server take far less than this, unless a test is about the limit.
  static std::unique_ptr<platform::Updater> updater(
      const std::string& feed_path = "/feed/newer",
      std::chrono::milliseconds timeout = patience::kLimit) {
    // A build failure is recorded as a test failure and yields null.
    auto built = platform::build_updater(config(feed_path), timeout);
    if (!built) ADD_FAILURE() << built.error();
    return built ? std::move(*built) : nullptr;
  }

  // 1 MiB is 1048576 and 512 MiB is 536870912, the numbers that the refusal messages name.
  static constexpr std::uint64_t kMaxFeed = std::uint64_t{1} << 20;
  static constexpr std::uint64_t kMaxInstaller = std::uint64_t{512} << 20;

  // `text` followed by white space up to `size` bytes: still the same JSON document.
  static std::string padded(const std::string& text, std::uint64_t size) {
    // `size` must be at least text.size(); JSON allows trailing white space, so the padded text
    // still parses to the same release.
    return text + std::string(size - text.size(), ' ');
  }
  // Like `updater`, but it takes any endpoint text, including non-https ones, and a five-minute
  // timeout, so that only the scheme can end the request.
  static std::unique_ptr<platform::Updater> updater_for(const std::string& endpoint) {
    auto c = config("/feed/newer");
    c.settings_json = settings_json(endpoint, public_key("test-minisign"));
    auto built = platform::build_updater(c, std::chrono::minutes(5));
    if (!built) ADD_FAILURE() << built.error();
    return built ? std::move(*built) : nullptr;
  }

  // Suite-wide state set in SetUpTestSuite and read by every test; dir_ and server_ are owned raw
  // pointers freed in TearDownTestSuite.
  static inline TempDir* dir_ = nullptr;
  static inline std::string file_feed_, data_feed_;
  static inline TestCertificates certs_;
  static inline FeedServer* server_ = nullptr;
  static inline std::string installer_, signature_, signature_of_other_file_,
      signature_by_other_key_;
};

TEST_F(UpdaterTest, CheckFindsOnlyANewerReleaseForThisPlatform) {
  // A direct answer and a 302 to it both give the linux-x86_64 entry, even where a Windows entry
  // is listed too.
  for (const char* path : {"/feed/newer", "/feed/redirect"}) {
    auto result = updater(path)->check();
    ASSERT_TRUE(result.ok()) << path << ": " << result.error();
    ASSERT_TRUE(result->has_value()) << path;
    EXPECT_EQ((*result)->version, "1.4.17");
    EXPECT_EQ((*result)->download_url, server_->url("/installer.bin"));
    EXPECT_EQ((*result)->signature, signature_);
  }
  // A 204 with no body, an older version and the same version with a "v" prefix all succeed with
  // no release.
  for (const char* path : {"/feed/none", "/feed/older", "/feed/equal"}) {
    auto result = updater(path)->check();
    ASSERT_TRUE(result.ok()) << path << ": " << result.error();
    EXPECT_FALSE(result->has_value()) << path;
  }
  // A newer release without this platform, truncated JSON, a 500 whose body is a valid manifest,
  // and an unrouted path all fail, so the status counts and not only the body.
  for (const char* path :
       {"/feed/other-platform", "/feed/broken", "/feed/error", "/feed/missing"}) {
    auto result = updater(path)->check();
    EXPECT_FALSE(result.ok()) << path;
  }
}

// Without the extra CA, the server's certificate, issued by the test CA, fails verification, and
// the error names the certificate.
TEST_F(UpdaterTest, ReleaseBuildRefusesTheTestCertificate) {
  auto built = platform::build_updater(config("/feed/newer", /*test_ca=*/false), patience::kLimit);
  ASSERT_TRUE(built.ok()) << built.error();
  auto result = (*built)->check();
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().find("certificate"), std::string::npos) << result.error();
}

TEST_F(UpdaterTest, TestCaIsAddedToTheSystemStoreNotInPlaceOfIt) {
  // The bundle must be the whole system file followed by the test CA, so servers with public
  // certificates verify as well as the test server.
  auto bundle = platform::updater_internal::combined_ca_bundle(certs_.ca_cert.string());
  ASSERT_TRUE(bundle.ok()) << bundle.error();
  const std::string ca = read_file(certs_.ca_cert);
  EXPECT_EQ(bundle->substr(bundle->size() - ca.size()), ca);
  const std::string system = read_file("/etc/ssl/certs/ca-certificates.crt");
  EXPECT_EQ(bundle->substr(0, system.size()), system);

  // A CA file that does not exist fails the build itself, before any request is made.
  auto c = config("/feed/newer");
  c.extra_ca_file = (dir_->path() / "no-such-ca.pem").string();
  EXPECT_FALSE(platform::build_updater(c, std::chrono::seconds(15)).ok());
}

TEST_F(UpdaterTest, DownloadReportsEveryPieceAndVerifies) {
  // `announced` is the total every callback must see: the file size when Content-Length is sent,
  // and nullopt for the chunked route, which sends no length.
  struct Case {
    const char* path;
    std::optional<std::uint64_t> announced;
  } cases[] = {
      {"/installer.bin", installer_.size()},
      {"/installer-chunked.bin", std::nullopt},
  };
  for (const auto& c : cases) {
    std::uint64_t received = 0;
    std::size_t calls = 0;
    bool consistent = true;
    auto result =
        updater()->download_and_verify(Release{"1.4.17", server_->url(c.path), signature_},
                                       [&](std::size_t length, std::optional<std::uint64_t> total) {
                                         received += length;
                                         ++calls;
                                         // One wrong total makes `consistent` false for the rest
                                         // of that download.
                                         consistent = consistent && total == c.announced;
                                       });
    ASSERT_TRUE(result.ok()) << c.path << ": " << result.error();
    // The returned bytes are the verified download, compared in full with the installer.
    EXPECT_EQ(std::string(result->begin(), result->end()), installer_) << c.path;
    EXPECT_EQ(received, installer_.size()) << c.path;
    EXPECT_GT(calls, 1u) << c.path;
    EXPECT_TRUE(consistent) << c.path << ": total length reported wrongly";
  }
}

TEST_F(UpdaterTest, DownloadFailures) {
  struct Case {
    const char* name;
    std::string path;
    std::string signature;
    std::chrono::milliseconds timeout;
    // A piece of the expected error text; "imeout" matches both "Timeout" and "timeout".
    const char* error_part;
  } cases[] = {
      {"signed with another key", "/installer.bin", signature_by_other_key_, patience::kLimit,
       "another key"},
      {"signature of another file", "/installer.bin", signature_of_other_file_, patience::kLimit,
       "does not match"},
      {"signature not minisign", "/installer.bin", "bm90IGEgc2lnbmF0dXJl", patience::kLimit,
       "signature"},
      {"installer not found", "/no-such-installer.bin", signature_, patience::kLimit, "404"},
      {"body that stops before the timeout", "/installer-slow.bin", signature_,
       std::chrono::seconds(1), "imeout"},
  };
  // Each case builds its own updater so that the slow case gets a one-second timeout; that route
  // sends 65536 bytes and then waits for the slow-release file, so only the timeout ends it.
  for (const auto& c : cases) {
    std::size_t calls = 0;
    auto result =
        updater("/feed/newer", c.timeout)
            ->download_and_verify(Release{"1.4.17", server_->url(c.path), c.signature},
                                  [&](std::size_t, std::optional<std::uint64_t>) { ++calls; });
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_NE(result.error().find(c.error_part), std::string::npos)
        << c.name << ": " << result.error();
    // The body of a 404 must not reach the progress callback.
    if (c.path == "/no-such-installer.bin") {
      EXPECT_EQ(calls, 0u) << "an error page is no installer";
    }
  }
  write_file(*dir_ / "slow-release", "");  // the held answer may end now
}

// Generous time limits: only the bound may end these requests.
TEST_F(UpdaterTest, FeedAnswerPastItsBoundIsRefused) {
  // The padded manifest is exactly 1048576 bytes and still parses to the 1.4.17 release.
  auto at_bound = updater("/feed/padded-to-bound", std::chrono::minutes(5))->check();
  ASSERT_TRUE(at_bound.ok()) << at_bound.error();
  EXPECT_TRUE(at_bound->has_value());
  // One byte more, or an endless body, is refused with the bound in the message; the five-minute
  // limit shows that the bound, not the clock, stopped the endless one.
  for (const char* path : {"/feed/padded-past-bound", "/feed/endless"}) {
    auto result = updater(path, std::chrono::minutes(5))->check();
    ASSERT_FALSE(result.ok()) << path;
    EXPECT_NE(result.error().find("larger than 1048576 bytes"), std::string::npos)
        << path << ": " << result.error();
  }
}

TEST_F(UpdaterTest, InstallerPastItsBoundIsRefused) {
  struct Case {
    const char* path;
    bool announced;  // a Content-Length past the bound: refused before any byte is read
  } cases[] = {
      {"/installer-announced-past-bound.bin", true},
      {"/installer-endless.bin", false},
  };
  for (const auto& c : cases) {
    std::uint64_t received = 0;
    auto result = updater("/feed/newer", std::chrono::minutes(5))
                      ->download_and_verify(Release{"1.4.17", server_->url(c.path), signature_},
                                            [&](std::size_t length, std::optional<std::uint64_t>) {
                                              received += length;
                                            });
    ASSERT_FALSE(result.ok()) << c.path;
    EXPECT_NE(result.error().find("larger than 536870912 bytes"), std::string::npos)
        << c.path << ": " << result.error();
    // A Content-Length of 536870912 + 1 is refused before the callback sees any byte; the endless
    // body has no length, so it is cut off once at most the bound has been delivered.
    if (c.announced) {
      EXPECT_EQ(received, 0u) << c.path;
    } else {
      EXPECT_LE(received, kMaxInstaller) << c.path;
    }
  }
}

// Nothing but https reaches the updater: neither as the feed's or the installer's address, nor
// as the target of a redirect.
TEST_F(UpdaterTest, OnlyHttpsIsFetched) {
  // Each address gives the same newer release when its scheme may be fetched. A refused scheme
  // fails the request before anything is read; libcurl cannot even parse a data: feed address.
  struct Case {
    const char* name;
    std::string endpoint;
    bool refused_scheme;
  } cases[] = {
      {"http feed", server_->plain_url("/feed/newer"), true},
      {"file feed", file_feed_, true},
      {"data feed", data_feed_, false},
      {"redirect to http", server_->url("/feed/to-http"), true},
      {"redirect to file", server_->url("/feed/to-file"), true},
      {"redirect to data", server_->url("/feed/to-data"), true},
  };
  // Every case must fail; the "Unsupported protocol" text is required only where libcurl gets far
  // enough to refuse the scheme, redirect targets included.
  for (const auto& c : cases) {
    auto result = updater_for(c.endpoint)->check();
    ASSERT_FALSE(result.ok()) << c.name << " gave a release";
    if (c.refused_scheme) {
      EXPECT_NE(result.error().find("Unsupported protocol"), std::string::npos)
          << c.name << ": " << result.error();
    }
  }
  // The installer over plain http, directly or through a redirect, fails before any byte reaches
  // the callback.
  for (const std::string& url :
       {server_->plain_url("/installer.bin"), server_->url("/installer-to-http.bin")}) {
    std::size_t calls = 0;
    auto result =
        updater()->download_and_verify(Release{"1.4.17", url, signature_},
                                       [&](std::size_t, std::optional<std::uint64_t>) { ++calls; });
    ASSERT_FALSE(result.ok()) << url;
    EXPECT_EQ(calls, 0u) << url;
  }
}

TEST(UpdaterSettings, UnusableSettingsFailToBuild) {
  const std::string key = public_key("test-minisign");
  struct Case {
    const char* name;
    std::string settings;
  } cases[] = {
      {"not JSON", "{"},
      {"no endpoints", json{{"pubkey", key}}.dump()},
      {"empty endpoints", json{{"endpoints", json::array()}, {"pubkey", key}}.dump()},
      {"no pubkey", json{{"endpoints", {"https://127.0.0.1/"}}}.dump()},
      {"malformed pubkey", settings_json("https://127.0.0.1/", key.substr(4))},
      {"unknown install mode", settings_json("https://127.0.0.1/", key, "silent")},
  };
  for (const auto& c : cases) {
    // The fields in order: settings text, current version, product name and no extra CA.
    platform::UpdaterConfig config{c.settings, "1.4.16", "Ombelune Desktop", std::nullopt};
    EXPECT_FALSE(platform::build_updater(config, std::chrono::seconds(15)).ok()) << c.name;
  }
  // The same shape with valid settings builds, so each failure above comes from its one changed
  // field.
  platform::UpdaterConfig good{settings_json("https://127.0.0.1/", key), "1.4.16", "P",
                               std::nullopt};
  EXPECT_TRUE(platform::build_updater(good, std::chrono::seconds(15)).ok());
}

// Each mode maps to fixed installer arguments; names are matched case-sensitively, so "Passive"
// gives no value.
TEST(UpdaterSettings, InstallModes) {
  using V = std::vector<std::string>;
  EXPECT_EQ(platform::install_mode_arguments("passive"), (V{"/P", "/UPDATE", "/R"}));
  EXPECT_EQ(platform::install_mode_arguments("quiet"), (V{"/S", "/UPDATE", "/R"}));
  EXPECT_EQ(platform::install_mode_arguments("basicUi"), (V{"/UPDATE"}));
  EXPECT_FALSE(platform::install_mode_arguments("Passive").has_value());
}

TEST(ReleaseManifest, VersionOrder) {
  struct Case {
    const char* a;
    const char* b;
    // 1, 0 or -1 when a is after, equal to or before b; nullopt when either text is not a valid
    // version.
    std::optional<int> order;
  } cases[] = {
      {"1.4.17", "1.4.16", 1},
      {"1.4.16", "1.4.16", 0},
      {"v1.4.16", "1.4.16", 0},
      {"1.4.9", "1.4.16", -1},
      {"1.10.0", "1.9.99", 1},
      {"2.0.0", "1.99.99", 1},
      {"1.4.17-beta.1", "1.4.16", 1},
      {"1.4.16-rc.1", "1.4.16", -1},
      {"1.4.16-alpha", "1.4.16-alpha.1", -1},
      {"1.4.16-alpha.2", "1.4.16-alpha.10", -1},
      {"1.4.16-alpha.beta", "1.4.16-alpha.1", 1},
      {"1.4.16+build.5", "1.4.16", 0},
      {"18446744073709551615.0.0", "1.0.0", 1},
      {"18446744073709551616.0.0", "1.0.0", std::nullopt},
      {"1.4", "1.4.16", std::nullopt},
      {"1.4.16.1", "1.4.16", std::nullopt},
      {"01.4.16", "1.4.16", std::nullopt},
      {"1.4.x", "1.4.16", std::nullopt},
      {"1.4.16-", "1.4.16", std::nullopt},
      {"1.4.16-a..b", "1.4.16", std::nullopt},
      {"1.4.16+", "1.4.16", std::nullopt},
      {" 1.4.16", "1.4.16", std::nullopt},
      {"", "1.4.16", std::nullopt},
  };
  // A "v" prefix and "+build" metadata are ignored; parts compare as numbers (1.10.0 > 1.9.99); a
  // pre-release sorts before its release; numeric identifiers sort before alphanumeric ones and a
  // shorter list comes first; 2^64-1 fits but 2^64 does not; two or four parts, leading zeros,
  // empty identifiers, a leading space and empty text give nullopt.
  for (const auto& c : cases)
    EXPECT_EQ(platform::compare_versions(c.a, c.b), c.order) << c.a << " vs " << c.b;

  // 256 bytes is the longest version text, a "v" prefix included, on either side.
  const std::string at_bound = "1.4.17-" + std::string(249, 'a');
  // at_bound is 7 + 249 = 256 bytes and the "v" case 8 + 248 = 256; one more letter, or a "v" in
  // front of at_bound, makes 257 bytes and gives nullopt.
  const struct {
    std::string version;
    std::optional<int> order;
  } long_cases[] = {
      {at_bound, 1},
      {"v1.4.17-" + std::string(248, 'a'), 1},
      {at_bound + "a", std::nullopt},
      {"v" + at_bound, std::nullopt},
  };
  for (const auto& c : long_cases) {
    EXPECT_EQ(platform::compare_versions(c.version, "1.4.16"), c.order) << c.version.size();
    // Swapping the sides must negate the order and keep nullopt, so the bound holds for both
    // arguments.
    const std::optional<int> reversed = c.order ? std::optional<int>(-*c.order) : std::nullopt;
    EXPECT_EQ(platform::compare_versions("1.4.16", c.version), reversed) << c.version.size();
  }
}

TEST(ReleaseManifest, ShapesOfTheAnswer) {
  const std::string key = "linux-x86_64";
  const json good_entry = entry("https://h/i.bin", "c2ln");
  struct Case {
    const char* name;
    std::string text;
    bool ok;
    // `ok` tells whether parsing succeeds; `release` tells whether a newer release for `key` comes
    // back.
    bool release;
  } cases[] = {
      {"newer release", manifest("1.4.17", {{key, good_entry}}), true, true},
      {"minimal newer release",
       json{{"version", "1.5.0"}, {"platforms", {{key, good_entry}}}}.dump(), true, true},
      {"older release", manifest("1.4.15", {{key, good_entry}}), true, false},
      {"older release without our platform", manifest("1.4.15", json::object()), true, false},
      {"newer release without our platform", manifest("1.4.17", {{"linux-aarch64", good_entry}}),
       false, false},
      {"not JSON", "<html>", false, false},
      {"empty", "", false, false},
      {"an array", "[1,2]", false, false},
      {"version not a text", json{{"version", 2}, {"platforms", {{key, good_entry}}}}.dump(), false,
       false},
      {"version malformed", manifest("next", {{key, good_entry}}), false, false},
      {"version of three million letters",
       manifest("1.4.17-" + std::string(3000000, 'a'), {{key, good_entry}}), false, false},
      {"no platforms", json{{"version", "1.4.17"}}.dump(), false, false},
      {"platforms not an object", json{{"version", "1.4.17"}, {"platforms", json::array()}}.dump(),
       false, false},
      {"entry not an object", manifest("1.4.17", {{key, "https://h/i.bin"}}), false, false},
      {"url missing", manifest("1.4.17", {{key, {{"signature", "c2ln"}}}}), false, false},
      {"url empty", manifest("1.4.17", {{key, entry("", "c2ln")}}), false, false},
      {"signature not a text",
       manifest("1.4.17", {{key, {{"url", "https://h/"}, {"signature", 1}}}}), false, false},
      {"notes not a text",
       json{{"version", "1.4.17"}, {"notes", 3}, {"platforms", {{key, good_entry}}}}.dump(), false,
       false},
  };
  // Notes and date are optional; an older release need not list this platform but a newer one
  // must; a three-million-letter version is refused although its form is valid.
  for (const auto& c : cases) {
    auto result = platform::parse_release_manifest(c.text, kCurrent, key);
    EXPECT_EQ(result.ok(), c.ok) << c.name << ": " << result.error();
    if (result.ok()) {
      EXPECT_EQ(result->has_value(), c.release) << c.name;
    }
  }
  auto release =
      platform::parse_release_manifest(manifest("1.4.17", {{key, good_entry}}), kCurrent, key);
  ASSERT_TRUE(release.ok() && release->has_value());
  EXPECT_EQ((*release)->download_url, "https://h/i.bin");
  EXPECT_EQ((*release)->signature, "c2ln");
  // The platform key is expected to be linux-x86_64, the one the feeds list.
  EXPECT_EQ(platform::current_platform_key(), "linux-x86_64");
}

// The installation ends the process, so it runs in a death-test child; the installer it starts
// is a script that records how it was started.
TEST(UpdaterInstallDeathTest, WritesAPrivateCopyStartsItDetachedAndExitsWithZero) {
  // Forked without re-running the test, so the child writes into this test's folder.
  GTEST_FLAG_SET(death_test_style, "fast");
  TempDir dir;
  const auto record = dir / "record";
  // The script writes its arguments, the octal modes of its folder and of itself, and its own path
  // to a temporary file, then renames it, so the parent never reads a half-written record.
  const std::string script =
      "#!/bin/sh\n"
      "{ echo \"$*\"; stat -c %a \"$(dirname \"$0\")\" \"$0\"; echo \"$0\"; } > '" +
      record.string() +
      ".tmp'\n"
      "mv '" +
      record.string() + ".tmp' '" + record.string() + "'\n";
  const std::vector<std::uint8_t> installer(script.begin(), script.end());
  // Written by the clean-up callback in the child; the parent sees it because both share the file
  // system.
  const auto cleanup_marker = dir / "cleanup-ran";
  platform::UpdaterConfig config{settings_json("https://127.0.0.1/", public_key("test-minisign")),
                                 "1.4.16", "Ombelune Desktop", std::nullopt};

  // Exit code 0 only if install ends the process itself; 2 means the build failed and 3 that
  // install returned, with its error printed to stderr.
  EXPECT_EXIT(
      {
        auto updater = platform::build_updater(config, std::chrono::seconds(15));
        if (!updater) std::_Exit(2);
        auto status = (*updater)->install(installer, [&] { write_file(cleanup_marker, "1"); });
        std::fprintf(stderr, "install returned: %s\n", status.error().c_str());
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(0), "");

  EXPECT_TRUE(std::filesystem::exists(cleanup_marker));
  // The installer runs detached and may start after the child has exited, so the parent polls for
  // the record.
  ASSERT_TRUE(patience::wait_until([&] { return std::filesystem::exists(record); }))
      << "the installer did not run";
  std::istringstream lines(read_file(record));
  std::string arguments, folder_mode, file_mode, path;
  std::getline(lines, arguments);
  std::getline(lines, folder_mode);
  std::getline(lines, file_mode);
  std::getline(lines, path);
  // The passive mode's arguments, and mode 700 on folder and file: readable and executable only by
  // the owner.
  EXPECT_EQ(arguments, "/P /UPDATE /R");
  EXPECT_EQ(folder_mode, "700");
  EXPECT_EQ(file_mode, "700");
  EXPECT_EQ(std::filesystem::path(path).filename(), "installer");
  // The copy's folder is removed only when its name has the updater's prefix, so a wrong path can
  // never delete another folder.
  if (std::filesystem::path(path).parent_path().filename().string().rfind("ombelune-update-", 0) ==
      0)
    std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}

TEST(UpdaterInstall, UnwritableInstallerIsAnErrorBeforeCleanup) {
  // TMPDIR is saved so that it can be put back afterwards, or removed if it was unset.
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  ::setenv("TMPDIR", "/nonexistent/omb-test", 1);
  bool cleanup = false;
  auto status = platform::updater_internal::start_installer_and_exit({'#', '!'}, {"/P"},
                                                                     [&] { cleanup = true; });
  // Restored right after the call, so later tests see the original setting whatever the checks
  // find.
  if (old) {
    ::setenv("TMPDIR", saved.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  // The write failure is returned, and the clean-up is never called.
  EXPECT_FALSE(status.ok());
  EXPECT_FALSE(cleanup);
}

// The program stays the one instance until the installer runs: a start that fails is reported
// with the clean-up before exit not run.
TEST(UpdaterInstall, InstallerThatCannotStartIsAnErrorWithoutCleanup) {
  bool cleanup = false;
  // Without a "#!" line the written file cannot be executed, so starting it fails.
  const std::string no_interpreter_line = "echo installed\n";
  auto status = platform::updater_internal::start_installer_and_exit(
      {no_interpreter_line.begin(), no_interpreter_line.end()}, {"/P"}, [&] { cleanup = true; });
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.error().find("cannot start the installer"), std::string::npos) << status.error();
  EXPECT_FALSE(cleanup);
}

}  // namespace
