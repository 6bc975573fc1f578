/*
 * Tests serve_asset against an in-memory provider that records every lookup. The cases cover which
 * file a request path resolves to, the content type taken from its extension, and the policy sent
 * with HTML, extended by the provider's script hashes. The recorded lookups fix the order in which
 * candidate paths are tried and that the search stops at the first hit. extend_script_src is also
 * tested on its own.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/assets.h"

namespace {

using platform::extend_script_src;
using platform::serve_asset;

// A table of a few files; rows listed in `broken` exist but do not decode.
class FakeAssets : public platform::AssetProvider {
 public:
  // std::less<> lets find and count take a string_view directly, without building a string.
  std::map<std::string, std::string, std::less<>> files{
      {"/index.html", "<!doctype html>start"},
      {"/demarrage.css", "body{}"},
      {"/demarrage.js", "go()"},
      {"/logo-texte.png", "PNGTEXT"},
      {"/logo.png", "PNG"},
      {"/demarrage.webp", "WEBP"},
      {"/fonts/NotoKufiArabic-Bold.woff2", "WOFF2"},
      {"/fonts/OFL-NotoKufiArabic.txt", "OFL"},
      {"/about.html", "<p>about</p>"},
      {"/guide/index.html", "<p>guide</p>"},
      {"/data.bin", "BIN"},
      {"/broken.png", "?"},
  };
  // Paths in this set are present in files but come back empty, like a row that exists but fails
  // to decode.
  std::set<std::string, std::less<>> broken{"/broken.png"};

  std::optional<std::vector<std::uint8_t>> get(std::string_view path) const override {
    // Every path asked is recorded, found or not; asked is mutable because get is const.
    asked.emplace_back(path);
    auto it = files.find(path);
    if (it == files.end() || broken.count(path)) return std::nullopt;
    return std::vector<std::uint8_t>(it->second.begin(), it->second.end());
  }
  // Every path gets the global hash and /about.html adds its own, so a response's policy shows
  // which page's hashes were used.
  std::vector<std::string> csp_script_hashes(std::string_view path) const override {
    std::vector<std::string> hashes{"'sha256-GLOBAL='"};
    if (path == "/about.html") hashes.push_back("'sha256-ABOUT='");
    return hashes;
  }
  mutable std::vector<std::string> asked;
};

constexpr std::string_view kPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'";

std::string body_of(const platform::AssetResponse& r) {
  return std::string(r.body.begin(), r.body.end());
}

TEST(ServeAsset, RequestPathsFindTheirFile) {
  struct Case {
    const char* request;
    const char* body;
    const char* content_type;
    std::optional<std::string> policy;
  };
  // kPolicy with only the global hash added to script-src; this is what the start page gets.
  const std::string index_policy =
      "default-src 'self'; script-src 'self' 'sha256-GLOBAL='; style-src 'self' 'unsafe-inline'";
  // Percent escapes decode in either case, a trailing slash is dropped, a doubled leading slash
  // collapses and /about finds /about.html. A path naming no readable file (unknown, broken or
  // with a bad escape) gets the start page with its policy. Only HTML carries a policy.
  const Case cases[] = {
      {"/", "<!doctype html>start", "text/html; charset=utf-8", index_policy},
      {"", "<!doctype html>start", "text/html; charset=utf-8", index_policy},
      {"/index.html", "<!doctype html>start", "text/html; charset=utf-8", index_policy},
      {"/dashboard/", "<!doctype html>start", "text/html; charset=utf-8", index_policy},
      {"/INDEX.HTML", "<!doctype html>start", "text/html; charset=utf-8", index_policy},
      {"/logo%2Dtexte.png", "PNGTEXT", "image/png", std::nullopt},
      {"/logo%2dtexte.png", "PNGTEXT", "image/png", std::nullopt},
      {"/logo-texte.png/", "PNGTEXT", "image/png", std::nullopt},
      {"//logo.png", "PNG", "image/png", std::nullopt},
      {"/demarrage.css", "body{}", "text/css; charset=utf-8", std::nullopt},
      {"/demarrage.js", "go()", "text/javascript; charset=utf-8", std::nullopt},
      {"/demarrage.webp", "WEBP", "image/webp", std::nullopt},
      {"/fonts/NotoKufiArabic-Bold.woff2", "WOFF2", "font/woff2", std::nullopt},
      {"/fonts/OFL-NotoKufiArabic.txt", "OFL", "text/plain; charset=utf-8", std::nullopt},
      {"/data.bin", "BIN", "application/octet-stream", std::nullopt},
      {"/about", "<p>about</p>", "text/html; charset=utf-8",
       "default-src 'self'; script-src 'self' 'sha256-GLOBAL=' 'sha256-ABOUT='; style-src 'self' "
       "'unsafe-inline'"},
      {"/guide/", "<p>guide</p>", "text/html; charset=utf-8", index_policy},
      {"/broken.png", "<!doctype html>start", "text/html; charset=utf-8", index_policy},
      {"/nothing%zz", "<!doctype html>start", "text/html; charset=utf-8", index_policy},
  };
  FakeAssets assets;
  for (const auto& c : cases) {
    auto r = serve_asset(assets, c.request, kPolicy);
    ASSERT_TRUE(r.has_value()) << c.request;
    EXPECT_EQ(body_of(*r), c.body) << c.request;
    EXPECT_EQ(r->content_type, c.content_type) << c.request;
    EXPECT_EQ(r->content_security_policy, c.policy) << c.request;
  }
}

TEST(ServeAsset, LooksUpInOrderAndStopsAtTheFirstFile) {
  FakeAssets assets;
  // The trailing slash is dropped first, then the path is tried as it stands, with .html, as a
  // folder index and finally as the start page: four lookups.
  ASSERT_TRUE(serve_asset(assets, "/dashboard/", kPolicy));
  EXPECT_EQ(assets.asked, (std::vector<std::string>{"/dashboard", "/dashboard.html",
                                                    "/dashboard/index.html", "/index.html"}));
  assets.asked.clear();
  // /guide/index.html is found on the third lookup, so the start page is never asked for.
  ASSERT_TRUE(serve_asset(assets, "/guide", kPolicy));
  EXPECT_EQ(assets.asked, (std::vector<std::string>{"/guide", "/guide.html", "/guide/index.html"}));
}

// Once the start page itself cannot be read, the fallback has nothing to give, but files that
// exist are still served.
TEST(ServeAsset, NothingWhenEvenTheStartPageIsMissing) {
  FakeAssets assets;
  assets.broken.insert("/index.html");
  EXPECT_FALSE(serve_asset(assets, "/", kPolicy).has_value());
  EXPECT_FALSE(serve_asset(assets, "/unknown", kPolicy).has_value());
  EXPECT_TRUE(serve_asset(assets, "/logo.png", kPolicy).has_value());
}

TEST(ServeAsset, NoPolicyConfiguredMeansNoHeader) {
  FakeAssets assets;
  // An empty configured policy gives no header at all rather than an empty one.
  auto r = serve_asset(assets, "/", "");
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(r->content_security_policy.has_value());
}

TEST(ExtendScriptSrc, AppendsToTheFirstScriptSrcOnly) {
  struct Case {
    const char* name;
    const char* policy;
    std::vector<std::string> hashes;
    const char* expected;
  };
  const std::vector<std::string> two{"'sha256-A='", "'sha256-B='"};
  // The directive name matches case-insensitively and only as a whole name, and only the first
  // script-src is extended. Hashes go after its last source and before trailing spaces or the
  // semicolon. With no script-src, no hashes or an empty policy, the text is unchanged.
  const Case cases[] = {
      {"middle directive", "default-src 'self'; script-src 'self'; img-src data:", two,
       "default-src 'self'; script-src 'self' 'sha256-A=' 'sha256-B='; img-src data:"},
      {"last directive with trailing space", "script-src 'self'  ", two,
       "script-src 'self' 'sha256-A=' 'sha256-B='  "},
      {"name in upper case", "SCRIPT-SRC 'self'", two, "SCRIPT-SRC 'self' 'sha256-A=' 'sha256-B='"},
      {"empty source list", "script-src; img-src 'self'", two,
       "script-src 'sha256-A=' 'sha256-B='; img-src 'self'"},
      {"second script-src ignored",
       "script-src 'self'; script-src 'none'",
       {"'sha256-A='"},
       "script-src 'self' 'sha256-A='; script-src 'none'"},
      {"script-src-elem is another directive",
       "script-src-elem 'self'; script-src 'none'",
       {"'sha256-A='"},
       "script-src-elem 'self'; script-src 'none' 'sha256-A='"},
      {"no script-src: unchanged", "default-src 'self'; img-src data:", two,
       "default-src 'self'; img-src data:"},
      {"no hashes: unchanged", "script-src 'self'", {}, "script-src 'self'"},
      {"empty policy", "", two, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(extend_script_src(c.policy, c.hashes), c.expected) << c.name;
  }
}

}  // namespace
