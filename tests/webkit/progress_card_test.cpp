// The update progress card in a real WebKit view.
#include "updates/progress_card.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "support/view_harness.h"

namespace {

using viewtest::TestView;

// A bare page with no body margin, so the card's fixed placement is measured against the viewport;
// its title lets the style test tell its pages apart in failure messages.
const char* const kPage =
    "<!doctype html><html><head><title>Accueil</title></head><body style=\"margin:0\">"
    "<p>Page</p></body></html>";
// Removes the card if there is one and does nothing otherwise, so running it again is harmless.
const char* const kHide =
    "(function(){var b=document.getElementById('omb-maj');if(b){b.remove();}})();";

// Turns text into a JSON string literal to match view.json's output. For example, js("42%") gives
// "\"42%\"".
std::string js(const std::string& text) { return nlohmann::json(text).dump(); }

class ProgressCard : public ::testing::Test {
 protected:
  // Each test starts from a freshly loaded page that has no card.
  void SetUp() override { ASSERT_TRUE(view.load_html(kPage, "http://127.0.0.1:8765/")); }
  // Checked at the call: the test stops when the card's script fails.
  ::testing::AssertionResult show(const std::string& text, double percent,
                                  const std::string& detail) {
    // A failed outcome's error text goes into the assertion message.
    TestView::Outcome outcome = view.run(updates::progress_card_script(text, percent, detail));
    if (outcome.ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << outcome.error;
  }
  // Wraps `expression` in a function whose parameter c is the card element, so checks read as
  // "c.something".
  std::string card(const std::string& expression) {
    return view.json("(function (c) { return " + expression +
                     "; })(document.getElementById('omb-maj'))");
  }
  // Counts every element with the card's id, so a second card made by a repeated call shows up as
  // a count of 2.
  int cards() { return std::stoi(view.json("document.querySelectorAll('#omb-maj').length")); }

  // GoogleTest builds a new fixture for each test, so each test gets its own 800x600 view.
  TestView view{800, 600};
};

// The second call must update the first card, not replace it. The data-premier marker set between
// the calls has to survive, and only one card may exist.
TEST_F(ProgressCard, CreatedOnceAndUpdatedInPlace) {
  ASSERT_TRUE(show("Téléchargement de la mise à jour 1.5.0", 10, "1 Mo sur 10 Mo"));
  view.exec("document.getElementById('omb-maj').dataset.premier = 'oui'");
  ASSERT_TRUE(show("Installation de la mise à jour… Ombelune va redémarrer.", 42, ""));
  EXPECT_EQ(cards(), 1);
  EXPECT_EQ(card("c.dataset.premier"), js("oui"));
  // The card is appended as the last child of body.
  EXPECT_EQ(card("c.parentNode === document.body && c === document.body.lastElementChild"), "true");
  EXPECT_EQ(card("c.getAttribute('role')"), js("status"));
  EXPECT_EQ(card("c.getAttribute('aria-live')"), js("polite"));
  EXPECT_EQ(card("c.querySelector('[data-t]').textContent"),
            js("Installation de la mise à jour… Ombelune va redémarrer."));
  // A percent of 42 becomes a bar width of "42%".
  EXPECT_EQ(card("c.querySelector('[data-b]').style.width"), js("42%"));
  EXPECT_EQ(card("c.querySelector('[data-b]').style.opacity"), js("1"));
  EXPECT_EQ(card("c.querySelector('[data-d]').textContent"), js(""));
  // Structure: text line, track holding only the bar, detail line.
  EXPECT_EQ(card("Array.from(c.children, function (e) { return e.attributes.length ? "
                 "e.attributes[0].name : ''; }).join(',')"),
            js("data-t,style,data-d"));
  EXPECT_EQ(card("c.children[1].children.length === 1 && "
                 "c.children[1].firstElementChild === c.querySelector('[data-b]')"),
            "true");
  // 2147483647 is the largest 32-bit signed value, which keeps the card above any page content.
  EXPECT_EQ(card("getComputedStyle(c).zIndex"), js("2147483647"));
  EXPECT_EQ(card("getComputedStyle(c).position"), js("fixed"));
  EXPECT_EQ(card("getComputedStyle(c).backgroundColor"), js("rgb(31, 41, 55)"));
  EXPECT_EQ(card("getComputedStyle(c.querySelector('[data-b]')).backgroundColor"),
            js("rgb(1, 169, 242)"));
  EXPECT_EQ(card("getComputedStyle(c.querySelector('[data-d]')).marginTop"), js("7px"));
}

// A negative percent counts as unknown and gives a full-width bar dimmed to 0.6. The ends of the
// range, 0 and 100, both keep full opacity.
TEST_F(ProgressCard, UnknownEmptyAndFullProgress) {
  ASSERT_TRUE(show("Sauvegarde avant la mise à jour…", -1, ""));
  EXPECT_EQ(card("c.querySelector('[data-b]').style.width"), js("100%"));
  EXPECT_EQ(card("c.querySelector('[data-b]').style.opacity"), js("0.6"));
  ASSERT_TRUE(show("x", 0, "d"));
  EXPECT_EQ(card("c.querySelector('[data-b]').style.width"), js("0%"));
  EXPECT_EQ(card("c.querySelector('[data-b]').style.opacity"), js("1"));
  ASSERT_TRUE(show("x", 100, "d"));
  EXPECT_EQ(card("c.querySelector('[data-b]').style.width"), js("100%"));
  EXPECT_EQ(card("c.querySelector('[data-b]').style.opacity"), js("1"));
}

TEST_F(ProgressCard, TextsArriveExactlyAndAsText) {
  // The texts cover markup, quote and control characters, right-to-left text, combining and
  // invisible characters, and an embedded NUL. The NUL literal is split so that \0 is not read
  // together with the following '1' as one octal escape. The explicit length of 9 keeps everything
  // after the NUL.
  const std::string texts[] = {
      "<b>gras</b> & <i>x</i>",
      "guillemet \" barre \\ saut\nde ligne\ttab\rretour",
      std::string("nul\0"
                  "1 fin",
                  9),
      "جارٍ تثبيت التحديث… سيُعاد تشغيل Ombelune.",
      "لاحقًا · تعذّرت النسخة الاحتياطية: لم يُثبَّت",
      "e\u0301 \u200b\u00a0\u2028 😀 l'app",
  };
  for (const std::string& text : texts) {
    ASSERT_TRUE(show(text, 5, text));
    // The result is parsed back and compared with the original std::string, so every byte has to
    // round-trip.
    EXPECT_EQ(nlohmann::json::parse(card("c.querySelector('[data-t]').textContent")), text);
    EXPECT_EQ(nlohmann::json::parse(card("c.querySelector('[data-d]').textContent")), text);
  }
  // The markup arrived as plain text, so no b or i element exists.
  EXPECT_EQ(card("c.querySelectorAll('b, i').length"), "0");
}

// Hiding runs before any card exists, then twice after one is shown, and each run must succeed.
TEST_F(ProgressCard, HideRemovesItAndIsHarmlessWhenAbsent) {
  EXPECT_TRUE(view.run(kHide).ok);
  ASSERT_TRUE(show("x", 1, ""));
  EXPECT_EQ(cards(), 1);
  EXPECT_TRUE(view.run(kHide).ok);
  EXPECT_EQ(cards(), 0);
  EXPECT_TRUE(view.run(kHide).ok);
  EXPECT_EQ(cards(), 0);
  ASSERT_TRUE(show("y", 2, ""));  // a fresh card
  EXPECT_EQ(card("c.querySelector('[data-t]').textContent"), js("y"));
}

// When the body is removed, the card has to attach to the root element.
TEST_F(ProgressCard, WithoutBodyGoesOnTheRootElement) {
  view.exec("document.documentElement.removeChild(document.body)");
  ASSERT_TRUE(show("x", 1, ""));
  EXPECT_EQ(card("c.parentNode === document.documentElement"), "true");
}

// The card's look, read from the computed style of each part: on a plain page, and on one whose
// policy forbids inline style markup, where only styles set from script take effect.
TEST(ProgressCardStyle, EveryPartHasItsStyleEvenWhereInlineStyleIsForbidden) {
  // One expected computed value of one part of the card.
  struct Row {
    const char* part;  // an expression for the element, with c the card
    const char* property;
    const char* value;
  };
  const Row rows[] = {
      {"c", "position", "fixed"},
      {"c", "zIndex", "2147483647"},
      {"c", "width", "360px"},
      {"c", "paddingTop", "14px"},
      {"c", "paddingLeft", "16px"},
      {"c", "borderTopLeftRadius", "14px"},
      {"c", "backgroundColor", "rgb(31, 41, 55)"},
      {"c", "color", "rgb(255, 255, 255)"},
      {"c", "fontWeight", "600"},
      {"c", "fontSize", "13px"},
      {"c", "fontFamily", "\"Segoe UI\", Tahoma, sans-serif"},
      {"c", "boxShadow", "rgba(0, 0, 0, 0.35) 0px 18px 40px 0px"},
      {"c.children[1]", "marginTop", "9px"},
      {"c.children[1]", "height", "7px"},
      {"c.children[1]", "borderTopLeftRadius", "9px"},
      {"c.children[1]", "backgroundColor", "rgba(255, 255, 255, 0.18)"},
      {"c.children[1]", "overflow", "hidden"},
      {"c.querySelector('[data-b]')", "height", "7px"},
      {"c.querySelector('[data-b]')", "borderTopLeftRadius", "9px"},
      {"c.querySelector('[data-b]')", "backgroundColor", "rgb(1, 169, 242)"},
      {"c.querySelector('[data-b]')", "transitionProperty", "width"},
      {"c.querySelector('[data-b]')", "transitionDuration", "0.25s"},
      {"c.querySelector('[data-d]')", "marginTop", "7px"},
      {"c.querySelector('[data-d]')", "fontWeight", "400"},
      {"c.querySelector('[data-d]')", "fontSize", "12px"},
      {"c.querySelector('[data-d]')", "opacity", "0.85"},
  };
  // The second page's policy, style-src 'self', blocks inline style markup, so only styles set
  // through script still apply there.
  const char* const pages[] = {
      kPage,
      "<!doctype html><html><head><meta http-equiv=\"Content-Security-Policy\" "
      "content=\"style-src 'self'\"><title>Stricte</title></head><body><p>Page</p></body></html>",
  };
  for (const char* page : pages) {
    // Each page gets a fresh view, so nothing from the first page carries over.
    TestView view(800, 600);
    ASSERT_TRUE(view.load_html(page, "http://127.0.0.1:8765/"));
    ASSERT_TRUE(view.run(updates::progress_card_script("x", 0, "d")).ok);
    for (const Row& row : rows) {
      // The failure message names the page by its title.
      EXPECT_EQ(view.json(std::string("(function (c) { return getComputedStyle(") + row.part +
                          ")." + row.property + "; })(document.getElementById('omb-maj'))"),
                js(row.value))
          << row.part << " " << row.property << " in " << view.json("document.title");
    }
  }
}

// Gives [left, top, width, innerWidth, innerHeight, right, bottom]. The tests below index into
// this array.
const std::string kRect =
    "(function (r) { return [r.left, r.top, r.width, innerWidth, innerHeight, r.right, r.bottom];"
    " })(document.getElementById('omb-maj').getBoundingClientRect())";

TEST(ProgressCardPlacement, BottomCornerOnTheEndSide) {
  TestView view(800, 600);
  ASSERT_TRUE(view.load_html(kPage, "http://127.0.0.1:8765/"));
  ASSERT_TRUE(view.run(updates::progress_card_script("x", 3, "")).ok);
  auto r = nlohmann::json::parse(view.json(kRect));
  // innerWidth minus right is the gap between the card and the right edge of the viewport.
  EXPECT_EQ(r[3].get<double>() - r[5].get<double>(), 20);  // 20px from the right
  EXPECT_EQ(r[4].get<double>() - r[6].get<double>(), 20);  // and from the bottom
  EXPECT_EQ(r[2], 360);

  // On a right-to-left page the card moves to the bottom-left corner.
  ASSERT_TRUE(
      view.load_html("<!doctype html><html dir=\"rtl\" lang=\"ar\"><body><p>صفحة</p></body></html>",
                     "http://127.0.0.1:8765/"));
  ASSERT_TRUE(view.run(updates::progress_card_script("جارٍ", 3, "")).ok);
  r = nlohmann::json::parse(view.json(kRect));
  EXPECT_EQ(r[0], 20);  // 20px from the left in a right-to-left page
  EXPECT_EQ(r[4].get<double>() - r[6].get<double>(), 20);
}

TEST(ProgressCardPlacement, NarrowViewport) {
  TestView view(300, 400);
  ASSERT_TRUE(view.load_html(kPage, "http://127.0.0.1:8765/"));
  // The expected width below depends on the viewport really being 300 wide.
  ASSERT_EQ(view.json("innerWidth"), "300");
  ASSERT_TRUE(view.run(updates::progress_card_script("x", 3, "")).ok);
  const auto r = nlohmann::json::parse(view.json(kRect));
  // 260 leaves the same 20px margin on each side of the 300px viewport.
  EXPECT_EQ(r[2], 260);
  EXPECT_EQ(r[0], 20);
}

}  // namespace

// The shared harness runs every test in this file.
int main(int argc, char** argv) { return viewtest::run_view_tests(argc, argv); }
