// The startup page in WebKit itself: document, style, script and hooks, served as the shell
// serves them, with the desktop init script and the background feed's local stand-in.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "support/page_feed.h"
#include "support/page_view.h"

namespace {

using pagetest::FeedFixture;
using pagetest::PageOptions;
using pagetest::PageView;

TEST(Smoke, LoadsAndStores) {
  FeedFixture::instance().answer(200, R"({"jeton":"abc","image":"data:image/webp;base64,AAAA"})");
  PageView page;
  page.load();
  EXPECT_EQ(page.text("document.documentElement.lang"), "fr");
  EXPECT_TRUE(page.wait_for("__essai.fond >= 1"));
  std::printf("requests %zu tunnels %zu\n", FeedFixture::instance().requests().size(),
              FeedFixture::instance().tunnels().size());
  for (auto& r : FeedFixture::instance().requests()) std::printf("%s\n", r.dump().c_str());
  std::printf("stored %s\n", page.eval("localStorage.getItem('ombelune.demarrage')").dump().c_str());
  std::printf("names %s\n", page.eval("Object.getOwnPropertyNames(window).filter(n => __essai.nomsAvant.indexOf(n) < 0)").dump().c_str());
  page.screenshot(pagetest::artifacts_dir() + "/smoke.png");
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
