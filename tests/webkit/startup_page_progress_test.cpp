// What the startup page moves with time, in WebKit itself: the bar through the steps (levels,
// catch-up and creep, the ceiling) and the rotating feature line.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/page_home.h"
#include "support/startup_page.h"

namespace {

using nlohmann::json;
using pagetest::BarModel;
using pagetest::expect_drawn;
using pagetest::open_page;
using pagetest::read_bar;
using pagetest::virtual_clock;

// ---------------------------------------------------------------------------------------------
// Progress: levels, catch-up and creep, the ceiling.

struct StepsCase {
  const char* name;
  std::vector<std::string> steps;
  std::vector<double> levels;  // the level expected after each step
};

TEST(StartupPageProgress, DrawsTheDocumentedBarThroughSteps) {
  std::vector<std::string> unlisted;
  std::vector<double> unlisted_levels;
  for (int i = 1; i <= 16; ++i) {
    unlisted.push_back("Étape " + std::to_string(i));
    unlisted_levels.push_back(std::min(6.0 + 6 * i, 95.0));
  }
  const StepsCase cases[] = {
      {"unlisted steps: 12, 18 … 90, then 95", unlisted, unlisted_levels},
      {"the level only rises",
       {"Création de votre base de données…", "Connexion au serveur…", "Préparation…"},
       {52, 52, 52}},
      {"listed steps",
       {"Préparation…", "Préparation de la base de données (première ouverture)…",
        "Démarrage de la base de données…", "Sauvegarde avant mise à jour…",
        "Mise à jour de la base de données…", "Création des tables…", "Démarrage d'Ombelune…"},
       {14, 20, 38, 48, 62, 62, 78}},
      {"near-misses are unlisted",
       {"préparation…", "Préparation...", "Préparation… ", "constructor", "__proto__"},
       {12, 18, 24, 30, 36}},
  };
  for (const StepsCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto page = open_page(virtual_clock());
    BarModel model;
    // Before any step the bar creeps towards 20.
    page->frames(240);
    model.frames(240);
    expect_drawn(*page, model, "before the first step");
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      ASSERT_TRUE(page->call_hook("etape", c.steps[i]));
      model.palier = c.levels[i];
      for (int chunk : {1, 7, 60, 200}) {
        page->frames(chunk);
        model.frames(chunk);
        expect_drawn(*page, model, c.steps[i] + " +" + std::to_string(chunk) + " frames");
      }
    }
  }
}

// The catch-up may overshoot the level by less than 0.25 points; the percentage shown never
// passes 95.
TEST(StartupPageProgress, NeverShowsMoreThan95BeforeReady) {
  auto page = open_page(virtual_clock());
  for (int i = 0; i < 20; ++i) page->call_hook("etape", "Étape " + std::to_string(i));
  json highest = page->eval(
      "(function () { var largeur = 0, pourcent = 0;"
      "  for (var i = 0; i < 5000; i++) { __essai.images(1);"
      "    largeur = Math.max(largeur,"
      "      parseFloat(document.getElementById('remplissage').style.width));"
      "    pourcent = Math.max(pourcent, parseInt(document.getElementById('pourcent').textContent,"
      "      10), parseInt(document.getElementById('barre').getAttribute('aria-valuenow'), 10)); }"
      "  return [largeur, pourcent]; })()");
  EXPECT_LT(highest[0].get<double>(), 95.25);
  EXPECT_EQ(highest[1].get<int>(), 95);
  EXPECT_EQ(read_bar(*page).percent, "95 %");
}

TEST(StartupPageProgress, MovesOnRealAnimationFrames) {
  auto page = open_page();
  EXPECT_TRUE(page->wait_for("parseFloat(document.getElementById('remplissage').style.width) > 6"));
  page->call_hook("etape", "Démarrage d'Ombelune…");
  EXPECT_TRUE(
      page->wait_for("document.getElementById('barre').getAttribute('aria-valuenow') >= 78"));
  // The rotating line shows its first text about 1.75 s after load. Both are read at once: a
  // slow poll could otherwise land in the next change's fade-out, when the class is gone.
  EXPECT_TRUE(
      page->wait_for("(function (e) { return e.textContent !== '' &&"
                     " e.classList.contains('visible'); })"
                     "(document.getElementById('capacite'))"));
}

// ---------------------------------------------------------------------------------------------
// The rotating feature line.

TEST(StartupPageFeatures, ChangesOnTheDocumentedTimes) {
  auto page = open_page(virtual_clock());
  const char* const texts[] = {"Facturation et gestion commerciale",
                               "Stocks, achats et fournisseurs", "Comptabilité et suivi financier",
                               "Ressources humaines et paie",
                               "Tableaux de bord et analyse de votre activité"};
  auto line = [&] {
    return page->eval(
        "[document.getElementById('capacite').textContent,"
        " document.getElementById('capacite').classList.contains('visible')]");
  };
  page->advance(1299);
  EXPECT_EQ(line(), json({"", false}));
  page->advance(1);  // 1300: the fade-out begins
  page->advance(449);
  EXPECT_EQ(line(), json({"", false}));
  page->advance(1);  // 1750: the first text fades in
  EXPECT_EQ(line(), json({texts[0], true}));
  for (int i = 1; i <= 6; ++i) {
    SCOPED_TRACE(i);
    page->advance(2149);  // just before the next change begins
    EXPECT_EQ(line(), json({texts[(i - 1) % 5], true}));
    page->advance(1);  // the change begins: fading out, old text kept
    EXPECT_EQ(line(), json({texts[(i - 1) % 5], false}));
    page->advance(450);
    EXPECT_EQ(line(), json({texts[i % 5], true}));
  }
}

}  // namespace

int main(int argc, char** argv) { return pagetest::run_page_tests(argc, argv); }
