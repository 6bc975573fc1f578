// The startup page's hooks in WebKit itself: pret, erreur and fermeture, calls that come
// before the script ran, and the page served at a path that names no file.
#include <gtest/gtest.h>

#include <string>

#include "support/page_home.h"
#include "support/startup_page.h"

namespace {

using nlohmann::json;
using pagetest::BarModel;
using pagetest::Drawn;
using pagetest::expect_drawn;
using pagetest::open_page;
using pagetest::PageOptions;
using pagetest::PageView;
using pagetest::read_bar;
using pagetest::shown_panel;
using pagetest::virtual_clock;

TEST(StartupPageHooks, ReadyFillsTheBarThenFadesOut) {
  auto page = open_page(virtual_clock());
  page->call_hook("etape", "Connexion au serveur…");
  page->frames(30);
  page->call_hook("pret");
  EXPECT_TRUE(page->eval("document.getElementById('remplissage').classList.contains('termine')"));
  EXPECT_EQ(page->text("document.getElementById('remplissage').style.width"), "100%");
  EXPECT_EQ(read_bar(*page).percent, "100 %");
  EXPECT_EQ(read_bar(*page).valuenow, "100");
  EXPECT_EQ(shown_panel(*page), "connexion");
  page->advance(119);
  EXPECT_FALSE(page->eval("document.body.classList.contains('sortie')"));
  page->advance(1);
  EXPECT_TRUE(page->eval("document.body.classList.contains('sortie')"));
  // No more frames move the bar; a later step changes the label only.
  page->frames(50);
  page->call_hook("etape", "Création des tables…");
  page->frames(50);
  EXPECT_EQ(read_bar(*page).percent, "100 %");
  EXPECT_EQ(page->text("document.getElementById('etape').textContent"), "Création des tables…");
  // The rotation stopped before its first change.
  page->advance(20000);
  EXPECT_EQ(page->text("document.getElementById('capacite').textContent"), "");
}

TEST(StartupPageHooks, ReadyKeepsTheErrorPanel) {
  auto page = open_page(virtual_clock());
  page->call_hook("erreur", "Base indisponible");
  page->call_hook("pret");
  page->advance(120);
  EXPECT_EQ(shown_panel(*page), "erreur");
  EXPECT_TRUE(page->eval("document.body.classList.contains('sortie')"));
}

TEST(StartupPageHooks, ErrorShowsPlainTextAndStopsEverything) {
  auto page = open_page(virtual_clock());
  page->call_hook("etape", "Démarrage de la base de données…");
  page->frames(100);
  page->advance(1000);
  const std::string markup = "Échec <b>grave</b> & <img src=x onerror=alert(1)> \"fin\"";
  page->call_hook("erreur", markup);
  EXPECT_EQ(shown_panel(*page), "erreur");
  EXPECT_EQ(page->text("document.getElementById('message').textContent"), markup);
  EXPECT_EQ(page->eval("document.getElementById('message').childElementCount").get<int>(), 0);
  const Drawn before = read_bar(*page);
  page->frames(200);
  EXPECT_EQ(read_bar(*page).percent, before.percent);
  // Called 1 s after load, before the first change: the feature line stays empty.
  page->advance(20000);
  EXPECT_EQ(page->text("document.getElementById('capacite').textContent"), "");
  // A later step brings the connection panel back with a still bar.
  page->call_hook("etape", "Création des tables…");
  EXPECT_EQ(shown_panel(*page), "connexion");
  EXPECT_EQ(page->text("document.getElementById('etape').textContent"), "Création des tables…");
  page->frames(200);
  EXPECT_EQ(read_bar(*page).percent, before.percent);
  // A later error replaces the text; an empty one empties it.
  page->call_hook("erreur", "Deuxième");
  EXPECT_EQ(page->text("document.getElementById('message').textContent"), "Deuxième");
  page->call_hook("erreur", "");
  EXPECT_EQ(shown_panel(*page), "erreur");
  EXPECT_EQ(page->text("document.getElementById('message').textContent"), "");
}

TEST(StartupPageHooks, ClosingShowsOnlyTheClosingPanel) {
  auto page = open_page(virtual_clock("en"));
  page->advance(2000);  // the first text is showing
  const std::string feature = page->text("document.getElementById('capacite').textContent");
  EXPECT_EQ(feature, "Invoicing and sales management");
  page->call_hook("fermeture");
  EXPECT_EQ(shown_panel(*page), "fermeture");
  EXPECT_EQ(page->text("document.querySelector('#fermeture p').textContent"),
            "Closing: saving and stopping the database…");
  EXPECT_EQ(page->text("getComputedStyle(document.querySelector('.indetermine')).animationName"),
            "va-et-vient");
  page->advance(20000);
  EXPECT_EQ(page->text("document.getElementById('capacite').textContent"), feature);
  const Drawn before = read_bar(*page);
  page->frames(100);
  EXPECT_EQ(read_bar(*page).percent, before.percent);
}

TEST(StartupPageHooks, CallsBeforeTheScriptRanAreLost) {
  PageOptions o = virtual_clock();
  o.hold = "/demarrage.js";
  o.while_held = [](PageView& early) {
    // The parser waits at the script; the document exists up to it.
    ASSERT_TRUE(early.wait_for("document.getElementById('version') !== null"));
    ASSERT_TRUE(early.eval("typeof window.pret === 'undefined'"));
    // The names are the elements with those ids, or nothing: the guarded calls fail or do
    // nothing.
    EXPECT_FALSE(early.call_hook("etape", "Démarrage d'Ombelune…"));
    EXPECT_FALSE(early.call_hook("erreur", "trop tôt"));
    EXPECT_FALSE(early.call_hook("fermeture"));
    EXPECT_TRUE(early.call_hook("pret"));
  };
  PageView page(o);
  page.load();
  ASSERT_TRUE(page.wait_for("typeof window.pret === 'function'"));
  EXPECT_EQ(shown_panel(page), "connexion");
  EXPECT_EQ(page.text("document.getElementById('etape').textContent"), "Démarrage…");
  EXPECT_EQ(page.text("document.getElementById('message').textContent"), "");
  page.advance(1000);
  EXPECT_FALSE(page.eval("document.body.classList.contains('sortie')"));
  BarModel model;  // still level 6: the early step was not replayed
  page.frames(300);
  model.frames(300);
  expect_drawn(page, model, "after the script ran");
  // The script added the four hooks to the window and nothing else.
  json added = page.eval(
      "Object.getOwnPropertyNames(window).filter(function (n) {"
      "  return __essai.nomsAvant.indexOf(n) < 0 && n !== '__essai' &&"
      "    n !== '__OMBELUNE_DESKTOP__'; }).sort()");
  EXPECT_EQ(added, json({"erreur", "etape", "fermeture", "pret"}));
}

// Every path of the asset origin that names no file is answered with the page ("/dashboard/" is
// where the quit overlay's Stay goes): there it starts afresh, whole.
TEST(StartupPageHooks, StartsAfreshAtAPathThatNamesNoFile) {
  for (const char* path : {"/dashboard/", "/a/b/c"}) {
    SCOPED_TRACE(path);
    PageOptions o = virtual_clock("en");
    o.engine_languages = {"fr"};
    auto page = open_page(o, path);
    EXPECT_EQ(page->eval("['etape', 'pret', 'erreur', 'fermeture'].map(function (h) {"
                         "  return typeof window[h]; })"),
              json({"function", "function", "function", "function"}));
    EXPECT_EQ(page->text("getComputedStyle(document.querySelector('.panneau')).position"), "fixed");
    EXPECT_EQ(page->text("getComputedStyle(document.body).backgroundImage").substr(0, 15),
              "radial-gradient");
    ASSERT_TRUE(
        page->wait_for("document.getElementById('logo').complete &&"
                       "document.getElementById('logo-texte').complete"));
    EXPECT_EQ(page->eval("[document.getElementById('logo').naturalWidth,"
                         " document.getElementById('logo-texte').naturalWidth]"),
              json({256, 640}));
    EXPECT_FALSE(page->eval("document.querySelector('.logo-cadre').hidden"));
    EXPECT_TRUE(page->eval("document.getElementById('nom-secours').hidden"));
    // The language file's language, not the engine's nor the document's French.
    EXPECT_EQ(page->text("document.documentElement.lang"), "en");
    EXPECT_EQ(page->text("document.querySelector('.accroche').textContent"),
              "Your business, simplified and centralised.");
    page->call_hook("etape", "Création des tables…");
    EXPECT_EQ(page->text("document.getElementById('etape').textContent"), "Creating the tables…");
    page->call_hook("erreur", "La base de données est introuvable.");
    EXPECT_EQ(shown_panel(*page), "erreur");
    EXPECT_EQ(page->text("document.getElementById('message').textContent"),
              "La base de données est introuvable.");
  }
}

}  // namespace

int main(int argc, char** argv) { return pagetest::run_page_tests(argc, argv); }
