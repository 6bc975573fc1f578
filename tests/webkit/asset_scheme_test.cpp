// The program's asset scheme handler in a real web view: what it answers for each kind of file,
// the policy header on HTML only, the query ignored, other hosts refused, and paths that name no
// file falling back to the startup page.
#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/app_context.h"
#include "config/asset_table.h"
#include "support/page_assets.h"
#include "support/page_home.h"
#include "support/page_view.h"

namespace {

using nlohmann::json;
using pagetest::PageView;

// The MIME type of every response the view received, by URI, as the engine took it.
class ResponseTypes {
 public:
  explicit ResponseTypes(WebKitWebView* view) : view_(view) {
    handler_ = g_signal_connect(view, "resource-load-started", G_CALLBACK(&started), this);
  }
  ~ResponseTypes() { g_signal_handler_disconnect(view_, handler_); }
  std::optional<std::string> of(const std::string& uri) const {
    auto it = types_.find(uri);
    if (it == types_.end()) return std::nullopt;
    return it->second;
  }

 private:
  static void started(WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest*,
                      gpointer self) {
    g_signal_connect(resource, "finished", G_CALLBACK(&finished), self);
  }
  static void finished(WebKitWebResource* resource, gpointer self) {
    WebKitURIResponse* response = webkit_web_resource_get_response(resource);
    const char* type = response ? webkit_uri_response_get_mime_type(response) : nullptr;
    static_cast<ResponseTypes*>(self)->types_[webkit_web_resource_get_uri(resource)] =
        type ? type : "";
  }
  WebKitWebView* view_;
  gulong handler_ = 0;
  std::map<std::string, std::string> types_;
};

// What a fetch from the asset origin got back: status, policy header and the body in Base64.
json fetch(PageView& page, const std::string& url) {
  page.assets().forget_lookups();
  const std::string quoted = json(url).dump();
  page.run("window.__reponse = null; fetch(" + quoted +
           ").then(function (r) { return r.arrayBuffer().then(function (b) {"
           "  var octets = new Uint8Array(b), texte = '';"
           "  for (var i = 0; i < octets.length; i += 8192)"
           "    texte += String.fromCharCode.apply(null, octets.subarray(i, i + 8192));"
           "  window.__reponse = { status: r.status,"
           "    policy: r.headers.get('Content-Security-Policy'), body: btoa(texte) }; }); },"
           "function (e) { window.__reponse = { error: String(e) }; }); 0");
  EXPECT_TRUE(page.wait_for("window.__reponse !== null")) << url;
  return page.eval("window.__reponse");
}

std::string decoded(const json& base64) {
  gsize length = 0;
  guchar* bytes = g_base64_decode(base64.get<std::string>().c_str(), &length);
  std::string out(reinterpret_cast<char*>(bytes), length);
  g_free(bytes);
  return out;
}

std::string table_file(const std::string& path) {
  auto bytes = config::embedded_asset_table().get(path);
  EXPECT_TRUE(bytes) << path;
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// The hash source of the page script, computed here from the source file: SHA-256 over the
// text with every line end made LF, in Base64.
std::string page_script_hash() {
  std::string text = pagetest::read_source_file("demarrage.js");
  std::string normalised;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      normalised += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      normalised += text[i];
    }
  }
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(sum, reinterpret_cast<const guchar*>(normalised.data()),
                    static_cast<gssize>(normalised.size()));
  guint8 digest[32];
  gsize length = sizeof digest;
  g_checksum_get_digest(sum, digest, &length);
  g_checksum_free(sum);
  gchar* b64 = g_base64_encode(digest, length);
  std::string source = "'sha256-" + std::string(b64) + "'";
  g_free(b64);
  return source;
}

// The program's policy with the page script's hash after script-src's own sources.
std::string expected_policy() {
  std::string policy = config::content_security_policy();
  const std::string directive = "script-src 'self'";
  const std::size_t at = policy.find(directive);
  EXPECT_NE(at, std::string::npos);
  policy.insert(at + directive.size(), " " + page_script_hash());
  return policy;
}

// A page of the asset origin with no sub-resources of its own, so that only the test's fetches
// reach the handler.
std::unique_ptr<PageView> quiet_page() {
  auto page = std::make_unique<PageView>();
  page->load("/fonts/OFL-NotoKufiArabic.txt");
  return page;
}

TEST(AssetScheme, AnswersEachFileWithItsTypeAndThePolicyOnHtmlOnly) {
  struct Case {
    const char* request;
    const char* file;  // the table path whose bytes come back
    const char* type;  // as the engine took it: the charset is not kept apart
  };
  const Case cases[] = {
      {"/", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/demarrage.css", "/demarrage.css", "text/css"},
      {"/demarrage.js", "/demarrage.js", "text/javascript"},
      {"/logo.png", "/logo.png", "image/png"},
      {"/logo%2Dtexte.png", "/logo-texte.png", "image/png"},
      {"/demarrage.webp", "/demarrage.webp", "image/webp"},
      {"/fonts/NotoKufiArabic-Bold.woff2", "/fonts/NotoKufiArabic-Bold.woff2", "font/woff2"},
      {"/fonts/OFL-NotoKufiArabic.txt", "/fonts/OFL-NotoKufiArabic.txt", "text/plain"},
  };
  const std::string policy = expected_policy();
  auto page = quiet_page();
  ResponseTypes types(page->view());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    const std::string uri = pagetest::asset_uri(c.request);
    const json got = fetch(*page, uri);
    ASSERT_FALSE(got.contains("error")) << got;
    EXPECT_EQ(got["status"], 200);
    EXPECT_TRUE(pagetest::spin_until([&] { return types.of(uri).has_value(); }));
    EXPECT_EQ(types.of(uri), c.type);
    EXPECT_EQ(decoded(got["body"]), table_file(c.file));
    if (std::string(c.file).ends_with(".html"))
      EXPECT_EQ(got["policy"], policy);
    else
      EXPECT_TRUE(got["policy"].is_null()) << got["policy"];
  }
}

TEST(AssetScheme, IgnoresTheQueryAndFallsBackToTheStartupPage) {
  struct Case {
    const char* request;
    std::vector<std::string> lookups;  // what the handler asked of the table, in order
    const char* file;
  };
  const Case cases[] = {
      {"/logo.png?v=2", {"/logo.png"}, "/logo.png"},
      {"/index.html?page=1&x=%2F", {"/index.html"}, "/index.html"},
      {"/demarrage.js?", {"/demarrage.js"}, "/demarrage.js"},
      {"/dashboard/",
       {"/dashboard", "/dashboard.html", "/dashboard/index.html", "/index.html"},
       "/index.html"},
      {"/dashboard/?next=/web",
       {"/dashboard", "/dashboard.html", "/dashboard/index.html", "/index.html"},
       "/index.html"},
      {"/INDEX.HTML",
       {"/INDEX.HTML", "/INDEX.HTML.html", "/INDEX.HTML/index.html", "/index.html"},
       "/index.html"},
      {"/fonts/", {"/fonts", "/fonts.html", "/fonts/index.html", "/index.html"}, "/index.html"},
  };
  const std::string policy = expected_policy();
  auto page = quiet_page();
  ResponseTypes types(page->view());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    const std::string uri = pagetest::asset_uri(c.request);
    const json got = fetch(*page, uri);
    ASSERT_FALSE(got.contains("error")) << got;
    EXPECT_EQ(page->requested(), c.lookups);
    EXPECT_EQ(decoded(got["body"]), table_file(c.file));
    if (std::string(c.file) == "/index.html") {
      EXPECT_TRUE(pagetest::spin_until([&] { return types.of(uri).has_value(); }));
      EXPECT_EQ(types.of(uri), "text/html");
      EXPECT_EQ(got["policy"], policy);
    } else {
      EXPECT_TRUE(got["policy"].is_null());
    }
  }
}

TEST(AssetScheme, RefusesOtherHosts) {
  const std::string scheme(platform::kAssetScheme);
  PageView page;
  for (const std::string& uri :
       {scheme + "://ailleurs/index.html", scheme + "://localhost.ailleurs.fr/",
        scheme + "://localhost:8080/index.html", scheme + "://127.0.0.1/index.html"}) {
    SCOPED_TRACE(uri);
    page.assets().forget_lookups();
    EXPECT_FALSE(page.open(uri));
    EXPECT_TRUE(page.requested().empty()) << page.requested().front();
  }
  // The asset host itself is served.
  EXPECT_TRUE(page.open(pagetest::asset_uri("/index.html")));
  EXPECT_FALSE(page.requested().empty());
}

}  // namespace

int main(int argc, char** argv) { return pagetest::run_page_tests(argc, argv); }
