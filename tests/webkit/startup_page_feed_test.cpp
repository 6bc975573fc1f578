// The startup page's background picture in WebKit itself, against the feed's local stand-in:
// what the page asks, what it stores and shows, and the answers it must ignore.
#include <glib.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "config/app_context.h"
#include "support/page_home.h"
#include "support/startup_feed.h"
#include "support/startup_page.h"

namespace {

using nlohmann::json;
using pagetest::FeedFixture;
using pagetest::open_page;
using pagetest::PageOptions;
using pagetest::PageView;
using pagetest::virtual_clock;

const char* const kRecordKey = "ombelune.demarrage";
const std::string kFeedUrl =
    "https://" + std::string(config::kDownloadHost) + "/telecharger/desktop/demarrage.json";

std::string webp_data_url() {
  const std::string bytes = pagetest::read_source_file("demarrage.webp");
  gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string url = "data:image/webp;base64," + std::string(b64);
  g_free(b64);
  return url;
}

std::string record(const std::string& jeton, const std::string& image) {
  return json({{"jeton", jeton}, {"image", image}}).dump();
}

// Loads the page once with no answer, stores `stored` under the key, then loads it again with
// the stand-in answering `status` and `body`.
std::unique_ptr<PageView> reload_with_record(const std::string& stored, int status,
                                             const std::string& body, PageOptions o = {}) {
  FeedFixture::instance().reset();
  auto page = open_page(o);
  EXPECT_TRUE(page->wait_for("__essai.fond >= 1"));
  page->run("localStorage.setItem('" + std::string(kRecordKey) + "', " + json(stored).dump() + ")");
  FeedFixture::instance().answer(status, body);
  page->load();
  return page;
}

bool wait_for_request() {
  return pagetest::spin_until([] { return !FeedFixture::instance().requests().empty(); });
}

std::string stored_text(PageView& page) {
  json v = page.eval("localStorage.getItem('" + std::string(kRecordKey) + "')");
  return v.is_null() ? "<none>" : v.get<std::string>();
}

TEST(StartupPageFeed, SendsTheStoredTokenEncoded) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    const char* query;
  };
  const Case cases[] = {
      {"nothing stored", std::nullopt, "jeton="},
      {"stored picture that is not webp", record("t-png", "data:image/png;base64,iVBORw0KGgo="),
       "jeton=t-png"},
      {"token with reserved characters", record("a b&c/é=?", webp_data_url()),
       "jeton=a%20b%26c%2F%C3%A9%3D%3F"},
      {"record that is not JSON", std::string("{pas du json"), "jeton="},
      {"token that is not a text", std::string(R"({"jeton":5,"image":"x"})"), "jeton="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<PageView> page;
    if (c.stored) {
      page = reload_with_record(*c.stored, 503, "");
    } else {
      FeedFixture::instance().reset();
      page = open_page();
    }
    ASSERT_TRUE(page->wait_for("__essai.fond >= 1"));
    const auto requests = FeedFixture::instance().requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["path"], "/telecharger/desktop/demarrage.json");
    EXPECT_EQ(requests[0]["query"], c.query);
    EXPECT_TRUE(requests[0]["cookie"].is_null());
    // Asked from the program's own scheme: the server's answer must allow that origin.
    EXPECT_EQ(requests[0]["origin"], "ombelune://localhost");
    // The request went through the proxy (a tunnel may be reused from the first load).
    for (const std::string& t : FeedFixture::instance().tunnels())
      EXPECT_EQ(t, "CONNECT telechargement.ombelune.fr:443 HTTP/1.1");
    // Nothing to reuse: this page opened one itself (the engine may open a spare beside it).
    if (!c.stored) {
      EXPECT_GE(FeedFixture::instance().tunnels().size(), 1u);
    }
    // A stored picture that is not a webp data URL is never shown.
    if (c.stored && c.stored->find("image/png") != std::string::npos) {
      EXPECT_TRUE(page->eval("document.getElementById('fond').hidden"));
      EXPECT_EQ(page->text("document.getElementById('fond').getAttribute('src') || ''"), "");
    }
  }
}

// An answer that the server lets any cache keep for an hour: each start asks again all the same.
TEST(StartupPageFeed, EachStartAsksAgainWhateverTheServerAllowsToKeep) {
  FeedFixture::instance().answer(200, R"({"jeton":"t3"})", false, "public, max-age=3600");
  auto page = open_page();
  ASSERT_TRUE(page->wait_for("__essai.fond >= 1"));
  page->load();
  ASSERT_TRUE(page->wait_for("__essai.fond >= 1"));
  const auto requests = FeedFixture::instance().requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1]["query"], requests[0]["query"]) << "the same address both times";
}

TEST(StartupPageFeed, EmptyTokenForgetsThePicture) {
  const std::string image = webp_data_url();
  auto page = reload_with_record(record("t1", image), 200, R"({"jeton":""})");
  ASSERT_TRUE(page->wait_for("__essai.fond >= 1"));
  EXPECT_EQ(FeedFixture::instance().requests().at(0)["query"], "jeton=t1");
  EXPECT_EQ(stored_text(*page), "<none>");
  EXPECT_TRUE(page->eval("document.getElementById('fond').hidden"));
  // It had been shown from the stored record first.
  EXPECT_EQ(page->text("document.getElementById('fond').getAttribute('src')"), image);
}

TEST(StartupPageFeed, NewPictureShowsAndIsStored) {
  const std::string image = webp_data_url();
  FeedFixture::instance().answer(200,
                                 json({{"jeton", "t2"}, {"image", image}, {"autre", 1}}).dump());
  auto page = open_page();
  ASSERT_TRUE(page->wait_for("__essai.fond >= 1"));
  EXPECT_EQ(stored_text(*page), "{\"jeton\":\"t2\",\"image\":\"" + image + "\"}");
  EXPECT_FALSE(page->eval("document.getElementById('fond').hidden"));
  EXPECT_EQ(page->text("document.getElementById('fond').getAttribute('src')"), image);
  EXPECT_TRUE(
      page->wait_for("document.getElementById('fond').complete &&"
                     "document.getElementById('fond').naturalWidth === 1672"));
  EXPECT_EQ(page->text("getComputedStyle(document.getElementById('fond')).display"), "block");
  EXPECT_TRUE(
      page->wait_for("getComputedStyle(document.getElementById('fond')).opacity === '0.16'"));
  EXPECT_TRUE(page->screenshot(pagetest::artifacts_dir() + "/demarrage-fr-580-fond.png"));
}

TEST(StartupPageFeed, AnswersThatChangeNothing) {
  const std::string image = webp_data_url();
  const std::string stored = record("t1", image);
  struct Case {
    const char* name;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"token with a picture that is not webp", 200,
       R"({"jeton":"t3","image":"data:image/png;base64,iVBORw0KGgo="})"},
      {"token without picture", 200, R"({"jeton":"t3"})"},
      {"body that is not JSON", 200, "<html>maintenance</html>"},
      {"error status", 404, R"({"jeton":""})"},
      {"server error", 500, R"({"jeton":"t3","image":")" + image + "\"}"},
      {"no token", 200, R"({"image":")" + image + "\"}"},
      {"token that is not a text", 200, R"({"jeton":7,"image":")" + image + "\"}"},
      {"an array", 200, "[]"},
      {"null", 200, "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto page = reload_with_record(stored, c.status, c.body);
    ASSERT_TRUE(page->wait_for("__essai.fond >= 1"));
    EXPECT_EQ(stored_text(*page), stored);
    EXPECT_FALSE(page->eval("document.getElementById('fond').hidden"));
    EXPECT_EQ(page->text("document.getElementById('fond').getAttribute('src')"), image);
  }
}

TEST(StartupPageFeed, UndecodablePictureIsHiddenButKept) {
  const std::string stored = record("t1", "data:image/webp;base64,AAAAAAAA");
  auto page = reload_with_record(stored, 503, "");
  EXPECT_TRUE(page->wait_for("document.getElementById('fond').hidden"));
  ASSERT_TRUE(page->wait_for("__essai.fond >= 1"));
  EXPECT_EQ(stored_text(*page), stored);
}

// The stand-in holds its answer (one that would forget the picture) until the page has given up
// on it; then it sends it.
TEST(StartupPageFeed, SlowAnswerIsAbandonedAfter8Seconds) {
  const std::string image = webp_data_url();
  const std::string stored = record("t1", image);
  FeedFixture& feed = FeedFixture::instance();
  feed.reset();
  auto page = open_page(virtual_clock());
  page->run("localStorage.setItem('" + std::string(kRecordKey) + "', " + json(stored).dump() + ")");
  feed.answer(200, R"({"jeton":""})", /*held=*/true);
  page->load();
  ASSERT_TRUE(wait_for_request());
  page->advance(7999);
  page->run("__essai.marquer('avant')");
  ASSERT_TRUE(page->wait_for("__essai.avant"));
  EXPECT_EQ(page->eval("__essai.fond").get<int>(), 0);
  page->advance(1);
  ASSERT_TRUE(page->wait_for("__essai.fond >= 1"));
  feed.release();
  ASSERT_TRUE(pagetest::spin_until([&] { return feed.answered() == 1; }));
  // A request the page makes afterwards, on the same way out: had the late answer been taken,
  // it would have been handled before this one's answer.
  page->run("__essai.repere = fetch(" + json(kFeedUrl + "?jeton=repere").dump() +
            ", { cache: 'no-store', credentials: 'omit' }).then(function (r) { return r.text(); })"
            ".then(function () { __essai.repere = 'recu'; }); 0");
  ASSERT_TRUE(page->wait_for("__essai.repere === 'recu'"));
  EXPECT_EQ(stored_text(*page), stored);
  EXPECT_FALSE(page->eval("document.getElementById('fond').hidden"));
}

}  // namespace

int main(int argc, char** argv) { return pagetest::run_page_tests(argc, argv); }
