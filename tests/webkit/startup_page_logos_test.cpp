// The startup page's logos in WebKit itself: a picture that cannot be shown, before or after
// the script ran, is replaced, the word-mark by the name in the brand's two colours.
#include <gtest/gtest.h>

#include <string>

#include "support/page_home.h"
#include "support/startup_page.h"

namespace {

using pagetest::open_page;
using pagetest::PageOptions;
using pagetest::PageView;

// Each case removes one picture, or none, from what is served, and may hold the script so that the
// failure happens first. It then waits for the visibility the script should settle on.
TEST(StartupPageLogos, MissingPicturesAreReplaced) {
  struct Case {
    const char* name;
    const char* missing;
    bool held;  // the picture fails before the script runs
    // Set when the monogram /logo.png is missing.
    bool frame_hidden;
    // Set when /logo-texte.png is missing; #nom-secours is then shown in its place.
    bool wordmark_hidden;
  };
  const Case cases[] = {
      {"monogram fails after the script ran", "/logo.png", false, true, false},
      {"monogram failed before the script ran", "/logo.png", true, true, false},
      {"word-mark fails after the script ran", "/logo-texte.png", false, false, true},
      {"word-mark failed before the script ran", "/logo-texte.png", true, false, true},
      {"both present", "", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageOptions o;
    // An empty string removes nothing; only its first character is tested.
    if (*c.missing) o.missing = {c.missing};
    if (c.held) {
      o.hold = "/demarrage.js";
      // An image's complete is true once it has loaded or failed, so both images have settled
      // before the script runs; the pret check confirms the script has not run yet.
      o.while_held = [](PageView& early) {
        EXPECT_TRUE(
            early.wait_for("document.getElementById('logo') &&"
                           "document.getElementById('logo').complete &&"
                           "document.getElementById('logo-texte') &&"
                           "document.getElementById('logo-texte').complete"));
        EXPECT_TRUE(early.eval("typeof window.pret === 'undefined'"));
      };
    }
    PageView page(o);
    page.load();
    // A single condition, so wait_for polls until the script ran and the three hidden flags match.
    // #nom-secours is the inverse of the word-mark, and both images must have settled.
    const std::string expected =
        std::string("typeof window.pret === 'function' &&") +
        "document.querySelector('.logo-cadre').hidden === " + (c.frame_hidden ? "true" : "false") +
        " && document.getElementById('logo-texte').hidden === " +
        (c.wordmark_hidden ? "true" : "false") +
        " && document.getElementById('nom-secours').hidden === " +
        (c.wordmark_hidden ? "false" : "true") +
        " && document.getElementById('logo').complete &&"
        " document.getElementById('logo-texte').complete";
    EXPECT_TRUE(page.wait_for(expected));
    // The frame goes with its ring.
    EXPECT_EQ(page.eval("document.querySelector('.anneau').getClientRects().length").get<int>(),
              c.frame_hidden ? 0 : 1);
    // The fallback name takes up layout exactly when the word-mark is hidden.
    EXPECT_EQ(
        page.eval("document.getElementById('nom-secours').getClientRects().length > 0").get<bool>(),
        c.wordmark_hidden);
  }
}

// With the word-mark missing, the name is spelt in two spans whose computed colours are checked.
TEST(StartupPageLogos, TextFallbackUsesTheTwoColours) {
  PageOptions o;
  o.missing = {"/logo-texte.png"};
  auto page = open_page(o);
  // Waiting until the fallback is shown means the replacement happened before any style is read.
  ASSERT_TRUE(page->wait_for("!document.getElementById('nom-secours').hidden"));
  EXPECT_EQ(page->text("document.getElementById('nom-secours').textContent"), "Ombelune");
  EXPECT_EQ(page->text("getComputedStyle(document.querySelector('.nom-a')).color"),
            "rgb(242, 245, 247)");
  EXPECT_EQ(page->text("getComputedStyle(document.querySelector('.nom-b')).color"),
            "rgb(1, 169, 242)");
}

}  // namespace

int main(int argc, char** argv) { return pagetest::run_page_tests(argc, argv); }
