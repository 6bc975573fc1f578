// The startup page's look in WebKit itself: window height, direction of writing, the documented
// rules, the glows, the panel's place, the exit, long labels and the Arabic fonts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/page_home.h"
#include "support/startup_page.h"

namespace {

using nlohmann::json;
using pagetest::open_page;
using pagetest::PageOptions;
using pagetest::PageView;
using pagetest::virtual_clock;

// ---------------------------------------------------------------------------------------------
// Style: window height, direction, exit, long labels, fonts.

TEST(StartupPageStyle, LowWindowsGetSmallerBrand) {
  // One window height and the brand sizes expected at it. 541 and 540 sit on either side of the
  // height where every size steps down, and 580 and 500 show that each size holds away from that
  // edge too.
  struct Case {
    int height;
    int logo, frame, wordmark;
    double name_size;
    const char* space_below;
  };
  const Case cases[] = {
      {580, 88, 96, 320, 37.6, "72px"},
      {541, 88, 96, 320, 37.6, "72px"},
      {540, 64, 72, 260, 30.4, "56px"},
      {500, 64, 72, 260, 30.4, "56px"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    PageOptions o = virtual_clock();
    o.height = c.height;
    auto page = open_page(o);
    // Checked first: if the view did not get the asked height, every size below would be measured
    // against the wrong window.
    ASSERT_EQ(page->eval("window.innerHeight").get<int>(), c.height);
    EXPECT_EQ(page->eval("document.getElementById('logo').offsetWidth").get<int>(), c.logo);
    // The frame is 8 px wider than the monogram at both sizes: 96 against 88, then 72 against 64.
    EXPECT_EQ(page->eval("document.querySelector('.logo-cadre').offsetWidth").get<int>(), c.frame);
    EXPECT_EQ(page->eval("document.getElementById('logo-texte').offsetWidth").get<int>(),
              c.wordmark);
    // The name's size is read as a number with a 0.01 margin because it is not a whole number of
    // pixels (37.6 or 30.4).
    EXPECT_NEAR(page->eval("parseFloat(getComputedStyle(document.querySelector('.nom')).fontSize)")
                    .get<double>(),
                c.name_size, 0.01);
    // The space under the brand shrinks with the rest, from 72px to 56px.
    EXPECT_EQ(page->text("getComputedStyle(document.querySelector('.marque')).marginBottom"),
              c.space_below);
  }
}

TEST(StartupPageStyle, RightToLeftMirrorsTheLayout) {
  // French gives the left-to-right layout that the Arabic page must mirror; each language gets its
  // own page.
  for (const char* lang : {"fr", "ar"}) {
    SCOPED_TRACE(lang);
    const bool rtl = lang == std::string("ar");
    auto page = open_page(virtual_clock(lang));
    // A listed step and 200 frames leave the bar only partly filled, so the empty end shows a gap
    // of more than 10 px. That gap tells which end the fill is anchored to.
    page->call_hook("etape", "Démarrage d'Ombelune…");
    page->frames(200);
    json g = page->eval(
        "(function () { var r = function (s) {"
        "    return document.querySelector(s).getBoundingClientRect(); };"
        "  var cs = function (s) { return getComputedStyle(document.querySelector(s)); };"
        "  return { fillLeft: r('#remplissage').left - r('#barre').left,"
        "    fillRight: r('#barre').right - r('#remplissage').right,"
        "    versionLeft: r('#version').left, versionRight: innerWidth - r('#version').right,"
        "    borderLeft: cs('#erreur').borderLeftWidth, borderRight: "
        "cs('#erreur').borderRightWidth,"
        "    padRight: cs('#erreur').paddingRight, glowLeft: cs('.lueur-a').left,"
        "    glowRight: cs('.lueur-a').right, shimmer: cs('#remplissage .eclat').animationName,"
        "    font: cs('body').fontFamily, percent: cs('#pourcent').direction }; })()");
    // The percentage keeps left-to-right in both languages, so its digits and sign never swap.
    EXPECT_EQ(g["percent"], "ltr");
    if (rtl) {
      // In Arabic the fill starts at the bar's right end and grows leftwards, leaving the gap on
      // the left.
      EXPECT_NEAR(g["fillRight"].get<double>(), 0, 0.5);
      EXPECT_GT(g["fillLeft"].get<double>(), 10);
      EXPECT_NEAR(g["versionLeft"].get<double>(), 14, 0.5);
      EXPECT_EQ(g["borderRight"], "3px");
      EXPECT_EQ(g["borderLeft"], "0px");
      // The padding is only checked here, on the side where the error's border moves to in
      // right-to-left.
      EXPECT_EQ(g["padRight"], "12.8px");
      EXPECT_EQ(g["glowRight"], "-100px");
      EXPECT_EQ(g["shimmer"], "eclat-rtl");
      // The body's font stack is only checked in Arabic, where the Arabic family comes first.
      EXPECT_EQ(g["font"], "\"Noto Kufi Arabic\", \"Segoe UI\", Tahoma, sans-serif");
    } else {
      // In French the fill starts at the left end, and the version line sits 14 px from the right
      // edge.
      EXPECT_NEAR(g["fillLeft"].get<double>(), 0, 0.5);
      EXPECT_GT(g["fillRight"].get<double>(), 10);
      EXPECT_NEAR(g["versionRight"].get<double>(), 14, 0.5);
      EXPECT_EQ(g["borderLeft"], "3px");
      EXPECT_EQ(g["borderRight"], "0px");
      EXPECT_EQ(g["glowLeft"], "-100px");
      EXPECT_EQ(g["shimmer"], "eclat");
    }
  }
}

// Steps and errors come in the backend's language, whatever the page's: each reads in its own
// direction, its final full stop after its last word.
TEST(StartupPageStyle, BackendTextsReadInTheirOwnDirection) {
  // One backend text sent through one hook on a page in one language, with the direction it must
  // read in whatever that language is.
  struct Case {
    const char* page;
    const char* hook;
    const char* element;
    const char* text;
    const char* direction;
  };
  const Case cases[] = {
      {"ar", "erreur", "message", "La base de données est introuvable.", "ltr"},
      {"ar", "erreur", "message", "Lanceur introuvable ou bloqué : C:\\Ombelune\\python.exe.",
       "ltr"},
      {"ar", "erreur", "message", "تعذّر الاتصال بقاعدة البيانات.", "rtl"},
      {"fr", "erreur", "message", "تعذّر الاتصال بقاعدة البيانات.", "rtl"},
      {"fr", "erreur", "message", "La base de données est introuvable.", "ltr"},
      {"fr", "etape", "etape", "جارٍ إنشاء الجداول.", "rtl"},
      {"fr", "etape", "etape", "Vérification des fichiers.", "ltr"},
  };
  // The page is kept while the language stays the same; the cases are grouped by language, so only
  // two pages open.
  std::unique_ptr<PageView> page;
  std::string lang;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.page) + ": " + c.text);
    // A new language opens a new page; the old one is released when the pointer is reassigned.
    if (lang != c.page) {
      lang = c.page;
      page = open_page(virtual_clock(lang));
    }
    page->call_hook(c.hook, c.text);
    // at(i) measures character i of the element's first text node with a one-character Range. For
    // a right-to-left text ending in a full stop, the stop is drawn leftmost, so last.left >
    // first.left is false, as the expected direction "rtl" requires.
    const json got = page->eval(
        "(function (e) { var t = e.firstChild;"
        "  function at(i) { var r = document.createRange(); r.setStart(t, i);"
        "    r.setEnd(t, i + 1); return r.getBoundingClientRect(); }"
        "  var first = at(0), last = at(t.length - 1), box = e.getBoundingClientRect();"
        "  return [getComputedStyle(e).direction, last.left > first.left,"
        "    Math.abs(first.left - box.left) < 1 || Math.abs(first.right - box.right) < 1];"
        "})(document.getElementById('" +
        std::string(c.element) + "'))");
    // Only the two values "ltr" and "rtl" occur, so anything other than "ltr" is taken as
    // right-to-left.
    const bool ltr = c.direction == std::string("ltr");
    EXPECT_EQ(got[0], c.direction);
    EXPECT_EQ(got[1], ltr) << "the full stop is not after the last word";
    // The first character must touch one edge of the box within 1 px, the left edge for
    // left-to-right and the right edge for right-to-left.
    EXPECT_TRUE(got[2]) << "the text does not start at its box's start";
  }
}

// The look as the engine computes it, for the rules no other test reads.
TEST(StartupPageStyle, KeepsTheDocumentedLook) {
  // A selector, a property named as on the computed style object (so camelCase), and the
  // serialised value the engine must return.
  struct Rule {
    const char* selector;
    const char* property;
    const char* value;
  };
  const Rule rules[] = {
      // The panel.
      {".panneau", "position", "fixed"},
      {".panneau", "borderTopLeftRadius", "14px"},
      {".panneau", "backgroundColor", "rgba(255, 255, 255, 0.06)"},
      {".panneau", "borderTopColor", "rgba(255, 255, 255, 0.12)"},
      {".panneau", "boxShadow", "rgba(0, 0, 0, 0.7) 0px 20px 50px -24px"},
      // The error's colours.
      {".titre", "color", "rgb(255, 138, 138)"},
      {"#erreur", "borderLeftColor", "rgb(255, 107, 107)"},
      {"#erreur", "borderLeftWidth", "3px"},
      {"#erreur", "borderLeftStyle", "solid"},
      // Entrances, in the order monogram, name, tagline, panel.
      {".logo", "animation", "0.9s cubic-bezier(0.2, 0.8, 0.2, 1) 0.15s both logo-arrivee"},
      {".nom", "animation", "0.8s cubic-bezier(0.2, 0.8, 0.2, 1) 0.45s both monte"},
      {".accroche", "animation", "0.8s cubic-bezier(0.2, 0.8, 0.2, 1) 0.8s both monte"},
      {".panneau", "animation", "0.7s cubic-bezier(0.2, 0.8, 0.2, 1) 1s both monte"},
      // The fill: its transition, colours and glow.
      {"#remplissage", "transition", "width 0.25s linear"},
      {"#remplissage", "backgroundImage",
       "linear-gradient(90deg, rgb(92, 200, 247), rgb(1, 169, 242))"},
      {"#remplissage", "boxShadow", "rgba(1, 169, 242, 0.7) 0px 0px 12px 0px"},
      // The backdrop's glows and grid.
      {".lueur-a", "width", "420px"},
      {".lueur-a", "height", "420px"},
      {".lueur-a", "top", "-120px"},
      {".lueur-a", "left", "-100px"},
      {".lueur-b", "width", "360px"},
      {".lueur-b", "height", "360px"},
      {".lueur-b", "bottom", "-140px"},
      {".lueur-b", "right", "-80px"},
      {".trame", "opacity", "0.06"},
      {".trame", "backgroundSize", "44px 44px, 44px 44px"},
      {".trame", "backgroundImage",
       "linear-gradient(rgba(255, 255, 255, 0.6) 1px, rgba(0, 0, 0, 0) 1px), "
       "linear-gradient(90deg, rgba(255, 255, 255, 0.6) 1px, rgba(0, 0, 0, 0) 1px)"},
      {".trame", "maskImage", "radial-gradient(rgb(0, 0, 0) 30%, rgba(0, 0, 0, 0) 75%)"},
      {".fond", "mixBlendMode", "luminosity"},
      {".fond", "objectFit", "cover"},
      // The version line.
      {".version", "color", "rgba(255, 255, 255, 0.45)"},
      {".version", "fontSize", "11.2px"},
  };
  auto page = open_page(virtual_clock());
  // Each value is read by property name from the computed style of the first element matching the
  // selector; a mismatch reports the selector and property.
  for (const Rule& r : rules) {
    EXPECT_EQ(page->text(std::string("getComputedStyle(document.querySelector('") + r.selector +
                         "'))." + r.property),
              r.value)
        << r.selector << " " << r.property;
  }
  // Arabic text stays invisible until its font has come rather than flashing another font.
  EXPECT_EQ(page->eval("Array.from(document.fonts).map(function (f) { return f.display; })"),
            json({"block", "block", "block", "block"}));
}

// The glows are gradients that already hold their blur, so that a repaint near them runs none;
// they look like the brand blue at .55 fading out at 70 % of a circle blurred by 60 px, at the
// .7 they settle at, on both sides of a page in either direction of writing.
TEST(StartupPageStyle, GlowsLookLikeABlurredGradient) {
  using Picture = PageView::Picture;
  // The largest difference of one colour channel between two pictures of the same size.
  const auto largest_difference = [](const Picture& a, const Picture& b) {
    // Each 32-bit pixel is compared on its three low bytes (shifts 0, 8 and 16); the top byte is
    // left out. The loop runs over a's size, so callers assert both sizes are equal first.
    int largest = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
      for (int shift : {0, 8, 16}) {
        const int x = static_cast<int>((a.pixels[i] >> shift) & 0xff);
        const int y = static_cast<int>((b.pixels[i] >> shift) & 0xff);
        largest = std::max(largest, std::abs(x - y));
      }
    return largest;
  };
  for (const char* langue : {"fr", "ar"}) {
    SCOPED_TRACE(langue);
    auto page = open_page(virtual_clock(langue));
    // Each call appends a new style element to the head, so the sheets pile up and a later rule
    // overrides an earlier one of equal weight.
    const auto add_style = [&](const std::string& css) {
      return page->run(
          "(function () { const s = document.createElement('style');"
          " s.textContent = " +
          json(css).dump() + "; document.head.appendChild(s); })()");
    };
    // Nothing but the glows, standing still where their drift begins.
    ASSERT_TRUE(
        add_style("* { visibility: hidden !important; }"
                  " .lueur { visibility: visible !important; animation: none !important;"
                  " opacity: .7 !important; }"));
    // The first picture holds only the glows as the page draws them, with their animation stopped
    // and opacity fixed at .7.
    const Picture drawn = page->picture();
    ASSERT_FALSE(drawn.pixels.empty());

    // The second picture replaces each glow's own drawing with the reference: a real 60 px blur
    // over a radial gradient.
    ASSERT_TRUE(add_style(
        ".lueur::before { display: none !important; }"
        " .lueur { border-radius: 50%; filter: blur(60px);"
        " background: radial-gradient(circle, rgba(1, 169, 242, .55) 0%, transparent 70%); }"));
    const Picture blurred = page->picture();
    ASSERT_EQ(blurred.pixels.size(), drawn.pixels.size());

    // The third picture has no glows at all, only the hidden page behind them.
    ASSERT_TRUE(add_style(".lueur { display: none !important; }"));
    const Picture none = page->picture();
    ASSERT_EQ(none.pixels.size(), drawn.pixels.size());

    // At least 40 per channel between the glows and no glows proves they are drawn; at most 4
    // against the reference proves they match it.
    EXPECT_GE(largest_difference(drawn, none), 40) << "the glows are not drawn";
    EXPECT_LE(largest_difference(drawn, blurred), 4);
  }
}

// The panel stays centred, its bottom edge max(7vh, 28px) above the window's, whatever it shows.
TEST(StartupPageStyle, PanelKeepsItsPlaceInEveryState) {
  // A window size; the three sizes cover a wide window, a low one and a narrow one.
  struct Size {
    int width, height;
  };
  for (const Size size : {Size{920, 580}, Size{760, 480}, Size{420, 700}}) {
    PageOptions o = virtual_clock();
    o.width = size.width;
    o.height = size.height;
    auto page = open_page(o);
    // Entered: opaque and back in place, as the engine's style says.
    ASSERT_TRUE(page->wait_for(
        "(function (s) { return s.opacity === '1' &&"
        "  (s.transform === 'none' || s.transform === 'matrix(1, 0, 0, 1, 0, 0)'); })"
        "(getComputedStyle(document.querySelector('.panneau')))"));
    // For example, at 920 px wide the width is min(440, 888) = 440 and the left edge is 240, while
    // at 420 px it is 388 with a left edge of 16.
    const double width = std::min(440.0, size.width - 32.0);
    // At 580 px high, 7 % is 40.6, which beats 28, so the bottom is at 539.4. At 480 it is 446.4
    // and at 700 it is 651.
    const double bottom = size.height - std::max(0.07 * size.height, 28.0);
    // The same panel is checked after each hook in turn, on one page, so it must stay in place as
    // the panel's content changes.
    for (const char* hook : {"etape", "erreur", "fermeture"}) {
      SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " " + hook);
      // The same long text goes to every hook, so a long error message is also measured.
      page->call_hook(hook, "Lanceur introuvable ou bloqué : /opt/ombelune/python.exe");
      const json r = page->eval(
          "(function (r) { return [r.left, r.width, r.bottom]; })"
          "(document.querySelector('.panneau').getBoundingClientRect())");
      EXPECT_NEAR(r[1].get<double>(), width, 0.5);
      EXPECT_NEAR(r[0].get<double>(), (size.width - width) / 2, 0.5);
      EXPECT_NEAR(r[2].get<double>(), bottom, 0.5);
    }
  }
}

// This test runs on real time, so it waits for the entrance to finish before calling pret.
TEST(StartupPageStyle, ExitFadesAllButTheVersionLine) {
  auto page = open_page();
  ASSERT_TRUE(
      page->wait_for("getComputedStyle(document.querySelector('.panneau')).opacity === '1'"));
  // pret with no argument starts the exit.
  page->call_hook("pret");
  ASSERT_TRUE(page->wait_for("document.body.classList.contains('sortie')"));
  EXPECT_EQ(page->text("getComputedStyle(document.querySelector('.marque')).transitionDuration"),
            "0.3s");
  EXPECT_TRUE(
      page->wait_for("['.marque', '.panneau', '.scene'].every(function (s) {"
                     "  return getComputedStyle(document.querySelector(s)).opacity === '0'; })"));
  // The version line alone stays fully opaque once the rest has faded.
  EXPECT_EQ(page->text("getComputedStyle(document.getElementById('version')).opacity"), "1");
  // At the end the fill changes to its finished colours.
  EXPECT_EQ(page->text("getComputedStyle(document.getElementById('remplissage')).backgroundImage"),
            "linear-gradient(90deg, rgb(1, 169, 242), rgb(34, 197, 94))");
}

TEST(StartupPageStyle, LongStepLabelStaysOnOneLine) {
  auto page = open_page(virtual_clock());
  // The label's height on one line, measured before any long text.
  const int one_line = page->eval("document.getElementById('etape').offsetHeight").get<int>();
  page->call_hook("etape", std::string(40, 'x') +
                               " une étape dont le libellé est bien trop long "
                               "pour la ligne du panneau de démarrage");
  // One eval reads height, overflow and text-overflow from the same layout.
  json e = page->eval(
      "(function () { var e = document.getElementById('etape'); return [e.offsetHeight,"
      "  e.scrollWidth > e.clientWidth, getComputedStyle(e).textOverflow]; })()");
  // The same height proves the label did not wrap. The wider scroll width shows the text was
  // clipped, and the ellipsis marks where.
  EXPECT_EQ(e[0].get<int>(), one_line);
  EXPECT_TRUE(e[1].get<bool>());
  EXPECT_EQ(e[2], "ellipsis");
}

// WebKit loads the first family of a stack even when its unicode-range leaves out the space, so
// French and English pages load these files too; only their use for Arabic text is checked.
TEST(StartupPageFonts, ArabicTextUsesTheTableFonts) {
  // A French step on an Arabic page makes the label hold Latin text, while the other texts stay
  // Arabic.
  auto page = open_page(virtual_clock("ar"));
  page->call_hook("etape", "Démarrage de la base de données…");
  ASSERT_TRUE(page->wait_for("document.fonts.status === 'loaded'"));
  // The page's requested paths, keeping only the woff2 font files.
  auto fonts = [&] {
    std::vector<std::string> out;
    for (const std::string& p : page->requested())
      if (p.ends_with(".woff2")) out.push_back(p);
    return out;
  };
  // Paragraphs (400), tagline (500), step label (600).
  for (const char* f : {"/fonts/NotoKufiArabic-Regular.woff2", "/fonts/NotoKufiArabic-Medium.woff2",
                        "/fonts/NotoKufiArabic-SemiBold.woff2"}) {
    // The three weights in use must each be fetched; spin_until retries because a request can
    // arrive after the fonts report loaded.
    EXPECT_TRUE(pagetest::spin_until([&] {
      const auto used = fonts();
      return std::find(used.begin(), used.end(), f) != used.end();
    })) << f;
  }
  // check() with an Arabic letter is true only once a face covering it is ready at that weight.
  EXPECT_TRUE(
      page->wait_for("document.fonts.check('400 14px \"Noto Kufi Arabic\"', 'ب') &&"
                     "document.fonts.check('600 14px \"Noto Kufi Arabic\"', 'ب')"));
  // Every face covers the Arabic blocks only.
  json ranges = page->eval(
      "Array.from(document.fonts).map(function (f) { return f.weight + ' ' + f.unicodeRange; })");
  // The same five Arabic blocks for each face, so the four faces differ only in weight.
  const std::string arabic = " U+600-6ff, U+750-77f, U+8a0-8ff, U+fb50-fdff, U+fe70-feff";
  EXPECT_EQ(ranges, json({"400" + arabic, "500" + arabic, "600" + arabic, "700" + arabic}));
}

}  // namespace

// The test entry point is the shared runner for page tests.
int main(int argc, char** argv) { return pagetest::run_page_tests(argc, argv); }
