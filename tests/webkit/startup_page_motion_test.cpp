// The startup page's endless motion in WebKit itself: continuous where the GPU composites,
// sampled where pages are painted on the CPU, and everything shown at once for reduced motion.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "support/page_home.h"
#include "support/startup_page.h"

namespace {

using nlohmann::json;
using pagetest::open_page;
using pagetest::PageOptions;
using pagetest::PageView;
using pagetest::virtual_clock;

// What runs on each moving part, as the engine computes it: the element's animation, and for each
// animation its name, how many keyframes it has and the easing of the first.
json motion_of(PageView& page) {
  return page.eval(
      "(function () { var out = {};"
      "  ['.lueur-a', '.anneau', '#remplissage .eclat', '.indetermine', '#capacite']"
      "    .forEach(function (s) { var e = document.querySelector(s);"
      "      out[s] = { animation: getComputedStyle(e).animation,"
      "        transition: getComputedStyle(e).transition,"
      "        running: e.getAnimations().map(function (a) { var k = a.effect.getKeyframes();"
      "          return (a.animationName || a.transitionProperty) + ' ' + k.length + ' ' +"
      "            k[0].easing; }) }; });"
      "  return out; })()");
}

// Where the GPU composites, the motion the style sheet draws; where pages are painted on the CPU,
// the same curves held between samples (each keyframe holds until the next: steps(1, end)).
TEST(StartupPageMotion, FollowsTheRendererChoice) {
  using platform::Motion;
  struct Case {
    Motion motion;
    const char* glow;
    const char* ring;
    const char* shimmer;
    const char* closing;
    const char* feature_transition;
    json running;
  };
  const Case cases[] = {
      {Motion::continuous,
       "1.4s 0.2s both lueur-arrivee, 16s ease-in-out 1.6s infinite alternate derive",
       "2.8s ease-out 1s infinite anneau",
       "1.6s ease-in-out infinite eclat",
       "1.4s ease-in-out infinite alternate va-et-vient",
       "opacity 0.45s, transform 0.45s",
       {{".lueur-a", {"lueur-arrivee 2 ease", "derive 2 ease-in-out"}},
        {".anneau", {"anneau 2 ease-out"}},
        {"#remplissage .eclat", {"eclat 2 ease-in-out"}},
        {".indetermine", {"va-et-vient 2 ease-in-out"}},
        {"#capacite", {"opacity 2 linear", "transform 2 linear"}}}},
      {Motion::sampled,
       "1.4s 0.2s both lueur-arrivee, 16s linear 1.6s infinite alternate derive",
       "2.8s linear 1s infinite anneau",
       "1.6s linear infinite eclat",
       "1.4s linear infinite alternate va-et-vient",
       "none",
       {{".lueur-a", {"lueur-arrivee 2 ease", "derive 9 steps(1)"}},
        {".anneau", {"anneau 29 steps(1)"}},
        {"#remplissage .eclat", {"eclat 33 steps(1)"}},
        {".indetermine", {"va-et-vient 29 steps(1)"}},
        {"#capacite", {"capacite-entree 15 steps(1)"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.motion == Motion::sampled ? "sampled" : "continuous");
    PageOptions o = virtual_clock();
    o.motion = c.motion;
    auto page = open_page(o);
    // A feature text fading in, and the closing panel's bar beside the connection panel's.
    page->advance(1750);
    ASSERT_EQ(page->text("document.getElementById('capacite').className"), "capacite visible");
    ASSERT_TRUE(page->run("document.getElementById('fermeture').hidden = false"));
    const json m = motion_of(*page);
    EXPECT_EQ(m[".lueur-a"]["animation"], c.glow);
    EXPECT_EQ(m[".anneau"]["animation"], c.ring);
    EXPECT_EQ(m["#remplissage .eclat"]["animation"], c.shimmer);
    EXPECT_EQ(m[".indetermine"]["animation"], c.closing);
    EXPECT_EQ(m["#capacite"]["transition"], c.feature_transition);
    for (const auto& [selector, running] : c.running.items())
      EXPECT_EQ(m[selector]["running"], running) << selector;
  }
}

// GTK's animation setting is what WebKitGTK reports as prefers-reduced-motion.
class ReducedMotion {
 public:
  ReducedMotion() {
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
  }
  ~ReducedMotion() {
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", TRUE, nullptr);
  }
};

TEST(StartupPageMotion, ReducedMotionShowsAtOnce) {
  ReducedMotion reduced;
  for (const platform::Motion motion : {platform::Motion::continuous, platform::Motion::sampled}) {
    SCOPED_TRACE(motion == platform::Motion::sampled ? "sampled" : "continuous");
    PageOptions o = virtual_clock();
    o.motion = motion;
    auto page = open_page(o);
    ASSERT_TRUE(page->eval("matchMedia('(prefers-reduced-motion: reduce)').matches"));
    json s = page->eval(
        "(function () { var cs = function (s) {"
        "    return getComputedStyle(document.querySelector(s)); };"
        "  return [cs('.logo').opacity, cs('.nom').opacity, cs('.accroche').opacity,"
        "    cs('.panneau').opacity, cs('.lueur-a').opacity, cs('.anneau').display,"
        "    cs('#remplissage .eclat').display, cs('.fond').opacity]; })()");
    EXPECT_EQ(s, json({"1", "1", "1", "1", "0.6", "none", "none", "0.16"}));
    // The feature text changes without the swap delay, and what shows right after the swap is
    // the whole text, with nothing running on the line.
    page->advance(1300);
    EXPECT_EQ(page->eval("(function (e) { return [e.textContent, getComputedStyle(e).opacity,"
                         "  e.getAnimations().map(function (a) {"
                         "    return a.animationName || a.transitionProperty; })]; })"
                         "(document.getElementById('capacite'))"),
              json({"Facturation et gestion commerciale", "1", json::array()}));
  }
}

}  // namespace

int main(int argc, char** argv) { return pagetest::run_page_tests(argc, argv); }
