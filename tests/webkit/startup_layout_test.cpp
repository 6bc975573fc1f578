// The startup page's layout in WebKit itself: in every state, language and window size, the
// brand's parts, the panel and the version line keep clear of one another and of the window's
// edges, and no text is cut. Each case also leaves a picture for a person to look at.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/page_home.h"
#include "support/page_view.h"

namespace {

using nlohmann::json;
using pagetest::PageOptions;
using pagetest::PageView;

struct Size {
  int width, height;
};

struct State {
  const char* name;
  const char* hook;
  std::string text;
  int message_lines;  // for errors: the lines the message's box takes (0: not an error)
};

// Error texts as the backend or the shell send them, in French whatever the page's language.
const State kStates[] = {
    {"etape", "etape", "Démarrage de la base de données…", 0},
    {"etape-premiere", "etape", "Création de votre base de données…", 0},
    {"erreur-1", "erreur", "La base de données ne répond pas.", 1},
    {"erreur-2", "erreur", "Le serveur local n'a pas démarré à temps : le port 8069 est déjà pris.",
     2},
    {"erreur-3", "erreur",
     "Lanceur introuvable ou bloqué : /opt/ombelune-desktop/lib/ombelune-desktop/python/"
     "python.exe : No such file or directory",
     3},
    // Longer than three lines: the rest scrolls inside the message.
    {"erreur-longue", "erreur",
     "Traceback (most recent call last): File \"C:\\Program Files\\Ombelune "
     "Desktop\\runtime\\lanceur.py\", line 412, in "
     "demarrer ; sqlite3.OperationalError: database is locked ; la base de données est "
     "utilisée par un autre programme ou a été laissée ouverte par une session précédente "
     "qui ne s'est pas terminée correctement.",
     3},
    {"fermeture", "fermeture", "", 0},
};

const char* const kLanguages[] = {"fr", "en", "ar"};
const Size kSizes[] = {{920, 580}, {760, 480}};

// The boxes of what the page shows, each a rectangle in CSS pixels of the viewport.
const char* const kBoxesScript = R"JS((function () {
  function box(el) {
    var r = el.getBoundingClientRect();
    return [r.left, r.top, r.right, r.bottom];
  }
  var q = function (s) { return document.querySelector(s); };
  var mark = q('#logo-texte').hidden ? q('#nom-secours') : q('#logo-texte');
  return {
    viewport: [0, 0, innerWidth, innerHeight],
    parts: { logo: box(q('#logo')), name: box(mark), tagline: box(q('.accroche')),
             feature: box(q('#capacite')), panel: box(q('.panneau')),
             version: box(q('#version')) }
  };
})())JS";

// Text elements now displayed whose text does not fit their box or the viewport: each with why.
// A box that scrolls (the message) may be taller inside than out.
const char* const kCutScript = R"JS((function () {
  var cut = [];
  var texts = document.querySelectorAll(
      '.accroche, #capacite, #etape, #pourcent, #premiere, .panneau p, #version');
  Array.prototype.forEach.call(texts, function (el) {
    if (!el.getClientRects().length || el.textContent === '') return;
    var name = el.id || el.className || el.tagName;
    var scrolls = getComputedStyle(el).overflowY === 'auto';
    if (el.scrollWidth > el.clientWidth + 1 ||
        (!scrolls && el.scrollHeight > el.clientHeight + 1))
      cut.push(name + ': scroll ' + el.scrollWidth + 'x' + el.scrollHeight + ' in ' +
               el.clientWidth + 'x' + el.clientHeight);
    var own = el.getBoundingClientRect();
    var range = document.createRange();
    range.selectNodeContents(el);
    Array.prototype.forEach.call(range.getClientRects(), function (r) {
      if (r.width === 0) return;
      if (r.left < own.left - 1 || r.right > own.right + 1)
        cut.push(name + ': text ' + r.left + '..' + r.right + ' outside ' + own.left + '..' +
                 own.right);
      if (!scrolls && (r.left < -0.5 || r.right > innerWidth + 0.5 || r.top < -0.5 ||
                       r.bottom > innerHeight + 0.5))
        cut.push(name + ': text outside the window at ' + [r.left, r.top, r.right, r.bottom]);
    });
  });
  return cut;
})())JS";

// Settled: fonts loaded and every entrance animation and transition over. The entering elements
// are read on their style too: an animation may report itself finished before the style that
// the boxes follow has caught up. A part that gave way to a low window is not displayed and has
// no entrance.
const char* const kSettled =
    "document.body.offsetHeight > 0 && document.fonts.status === 'loaded' &&"
    "document.getAnimations().every(function (a) {"
    "  return a.effect.getComputedTiming().iterations === Infinity ||"
    "    a.playState === 'finished'; }) &&"
    "['.logo', '.nom', '.accroche', '.panneau'].every(function (e) {"
    "  var el = document.querySelector(e), s = getComputedStyle(el);"
    "  return !el.getClientRects().length || s.opacity === '1' &&"
    "    (s.transform === 'none' || s.transform === 'matrix(1, 0, 0, 1, 0, 0)'); })";

struct Box {
  std::string name;
  double left, top, right, bottom;
};

std::vector<Box> boxes_of(const json& parts) {
  std::vector<Box> out;
  for (auto it = parts.begin(); it != parts.end(); ++it) {
    const json& r = it.value();
    out.push_back(
        {it.key(), r[0].get<double>(), r[1].get<double>(), r[2].get<double>(), r[3].get<double>()});
  }
  return out;
}

std::string describe(const Box& b) {
  std::ostringstream s;
  s << b.name << " [" << b.left << ", " << b.top << " .. " << b.right << ", " << b.bottom << "]";
  return s.str();
}

// Boxes that merely touch do not overlap.
bool overlap(const Box& a, const Box& b) {
  constexpr double kTolerance = 0.5;
  return a.left < b.right - kTolerance && b.left < a.right - kTolerance &&
         a.top < b.bottom - kTolerance && b.top < a.bottom - kTolerance;
}

void expect_clear_layout(PageView& page, const Size& size) {
  const json measured = page.eval(kBoxesScript);
  const std::vector<Box> parts = boxes_of(measured["parts"]);
  for (const Box& b : parts) {
    EXPECT_GT(b.right - b.left, 0) << describe(b);
    EXPECT_GT(b.bottom - b.top, 0) << describe(b);
    EXPECT_TRUE(b.left >= -0.5 && b.top >= -0.5 && b.right <= size.width + 0.5 &&
                b.bottom <= size.height + 0.5)
        << describe(b) << " leaves the window";
  }
  for (std::size_t i = 0; i < parts.size(); ++i)
    for (std::size_t j = i + 1; j < parts.size(); ++j)
      EXPECT_FALSE(overlap(parts[i], parts[j]))
          << describe(parts[i]) << " overlaps " << describe(parts[j]);
  EXPECT_EQ(page.eval(kCutScript), json::array());
}

// Whether the message's last line comes into its box once scrolled to the end.
const char* const kMessageEndReachable = R"JS((function (e) {
  e.scrollTop = e.scrollHeight;
  var range = document.createRange();
  range.selectNodeContents(e);
  var lines = range.getClientRects(), box = e.getBoundingClientRect();
  // A glyph box may be taller than the line: the middle of the last line is what counts.
  var last = lines[lines.length - 1], middle = (last.top + last.bottom) / 2;
  var reachable = middle > box.top && middle < box.bottom;
  e.scrollTop = 0;
  return reachable;
})(document.getElementById('message')))JS";

int message_lines(PageView& page) {
  return page
      .eval(
          "(function (e) { return Math.round(e.getBoundingClientRect().height /"
          "  parseFloat(getComputedStyle(e).lineHeight)); })(document.getElementById('message'))")
      .get<int>();
}

TEST(StartupPageLayout, EveryStateFitsInEveryLanguageAndSize) {
  const std::string folder = pagetest::artifacts_dir() + "/layout";
  g_mkdir_with_parents(folder.c_str(), 0755);
  for (const Size& size : kSizes) {
    for (const char* lang : kLanguages) {
      PageOptions o;
      o.langue = lang;
      o.virtual_time = true;
      o.width = size.width;
      o.height = size.height;
      PageView page(o);
      page.load();
      ASSERT_EQ(page.eval("[innerWidth, innerHeight]"), json({size.width, size.height}));
      // The longest feature text of the five, the fifth in French and English.
      page.advance(1750 + 4 * 2600);
      for (const State& state : kStates) {
        const std::string name = std::string(lang) + "-" + std::to_string(size.width) + "x" +
                                 std::to_string(size.height) + "-" + state.name;
        SCOPED_TRACE(name);
        page.call_hook(state.hook, state.text);
        if (std::string(state.hook) == "etape") page.frames(120);  // some progress to show
        ASSERT_TRUE(page.wait_for(kSettled));
        if (state.message_lines) {
          EXPECT_EQ(message_lines(page), state.message_lines);
          EXPECT_TRUE(page.eval(kMessageEndReachable));
        }
        expect_clear_layout(page, size);
        EXPECT_TRUE(page.screenshot(folder + "/" + name + ".png"));
      }
    }
  }
}

// What the page shows at a large text scale: each brand part's box (null when it gave way and is
// not displayed), the panel's own texts, and whether the page can scroll at all.
const char* const kLargeTextScript = R"JS((function () {
  function box(el) {
    if (!el.getClientRects().length) return null;
    var r = el.getBoundingClientRect();
    return [r.left, r.top, r.right, r.bottom];
  }
  var q = function (s) { return document.querySelector(s); };
  var mark = q('#logo-texte').hidden ? q('#nom-secours') : q('#logo-texte');
  function scrolls(el) {
    el.scrollTop = 1e6;
    var moved = el.scrollTop > 0;
    el.scrollTop = 0;
    return moved;
  }
  return {
    // In the order they give way.
    brand: [['feature', box(q('#capacite'))], ['tagline', box(q('.accroche'))],
            ['logo', box(q('#logo'))], ['name', box(mark)]],
    fixed: { panel: box(q('.panneau')), version: box(q('#version')) },
    texts: { title: box(q('#erreur .titre')), reason: box(q('#message')),
             advice: box(q('#erreur .discret')) },
    scrolls: scrolls(document.scrollingElement) || scrolls(document.body)
  };
})())JS";

bool inside(const Box& b, double width, double height) {
  return b.left >= -0.5 && b.top >= -0.5 && b.right <= width + 0.5 && b.bottom <= height + 0.5;
}

Box box_of(const std::string& name, const json& r) {
  return {name, r[0].get<double>(), r[1].get<double>(), r[2].get<double>(), r[3].get<double>()};
}

// With the desktop's text scaled up the engine zooms the page, and at the default window size the
// page is then lower than it was drawn for (290 CSS pixels at 2). Nothing scrolls: the panel and
// the version line show whole, and so do the error's title, reason and advice; where the window is
// too low for everything, the brand gives way first, part by part in a fixed order, and what it
// keeps still shows whole and clear of the panel. At 1.25 nothing gives way.
TEST(StartupPageLayout, LargeTextShowsThePanelWholeAndTheBrandGivesWay) {
  const std::string folder = pagetest::artifacts_dir() + "/layout";
  g_mkdir_with_parents(folder.c_str(), 0755);
  const State states[] = {kStates[1], kStates[4], kStates[5], kStates[6]};  // the tallest panels
  for (const double scale : {1.25, 1.5, 1.75, 2.0}) {
    engine_test::TextScale text(scale);
    for (const char* lang : kLanguages) {
      PageOptions o;
      o.langue = lang;
      o.virtual_time = true;
      PageView page(o);
      page.load();
      const int height = page.eval("innerHeight").get<int>();
      const int width = page.eval("innerWidth").get<int>();
      ASSERT_EQ(height, static_cast<int>(o.height / scale));
      page.advance(1750 + 4 * 2600);
      for (const State& state : states) {
        const std::string name =
            std::string(lang) + "-text" + std::to_string(scale).substr(0, 4) + "-" + state.name;
        SCOPED_TRACE(name);
        page.call_hook(state.hook, state.text);
        if (std::string(state.hook) == "etape") page.frames(120);
        ASSERT_TRUE(page.wait_for(kSettled));
        EXPECT_TRUE(page.screenshot(folder + "/" + name + ".png"));
        const json m = page.eval(kLargeTextScript);
        EXPECT_EQ(m["scrolls"], false);

        std::vector<Box> shown;
        std::string kept;  // a part listed before this one that is still shown
        for (const json& part : m["brand"]) {
          const std::string part_name = part[0].get<std::string>();
          if (part[1].is_null()) {
            EXPECT_GT(scale, 1.25) << part_name << " gave way";
            EXPECT_EQ(kept, "") << part_name << " gave way before " << kept;
            continue;
          }
          if (kept.empty()) kept = part_name;
          shown.push_back(box_of(part_name, part[1]));
        }
        for (const auto& [part_name, r] : m["fixed"].items()) {
          ASSERT_FALSE(r.is_null()) << part_name;
          shown.push_back(box_of(part_name, r));
        }
        for (const Box& b : shown) EXPECT_TRUE(inside(b, width, height)) << describe(b);
        for (std::size_t i = 0; i < shown.size(); ++i)
          for (std::size_t j = i + 1; j < shown.size(); ++j)
            EXPECT_FALSE(overlap(shown[i], shown[j]))
                << describe(shown[i]) << " overlaps " << describe(shown[j]);
        if (state.message_lines) {
          for (const auto& [part_name, r] : m["texts"].items()) {
            ASSERT_FALSE(r.is_null()) << part_name;
            EXPECT_TRUE(inside(box_of(part_name, r), width, height))
                << describe(box_of(part_name, r));
          }
          EXPECT_TRUE(page.eval(kMessageEndReachable));
        }
        EXPECT_EQ(page.eval(kCutScript), json::array());
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) { return pagetest::run_page_tests(argc, argv); }
