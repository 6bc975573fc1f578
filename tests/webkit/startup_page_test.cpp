// The startup page in WebKit itself: document, style, script and hooks, served by the program's
// own web context, with its desktop init script and the background feed's local stand-in.
#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "config/app_context.h"
#include "support/page_home.h"
#include "support/page_view.h"
#include "support/startup_feed.h"

namespace {

using nlohmann::json;
using pagetest::FeedFixture;
using pagetest::PageOptions;
using pagetest::PageView;

// Key under which the page stores the last feed record in localStorage; the feed tests write and
// read it directly.
const char* const kRecordKey = "ombelune.demarrage";
// The feed's address, built from the download host; the marker request in
// SlowAnswerIsAbandonedAfter8Seconds uses it so that it goes the same way as the page's own
// request.
const std::string kFeedUrl =
    "https://" + std::string(config::kDownloadHost) + "/telecharger/desktop/demarrage.json";

// Builds a view with the given options and loads the path, by default the page's root; the view is
// owned by the returned pointer.
std::unique_ptr<PageView> open_page(PageOptions options = {}, std::string_view path = "/") {
  auto page = std::make_unique<PageView>(std::move(options));
  page->load(path);
  return page;
}

// Options for a page whose language file holds `langue` and whose time moves only when the test
// calls advance or frames, so timed steps are exact.
PageOptions virtual_clock(std::string langue = "fr") {
  PageOptions o;
  o.langue = std::move(langue);
  o.virtual_time = true;
  return o;
}

// What the page last drew of its bar.
struct Drawn {
  double width = 0;  // per cent, from the fill's inline style
  // The percentage text exactly as shown, such as "42 %".
  std::string percent;
  // The bar's aria-valuenow attribute, as a string.
  std::string valuenow;
};

// One eval reads all three values from the same moment; an empty inline width reads as 0.
Drawn read_bar(PageView& page) {
  json j = page.eval(
      "({ w: parseFloat(document.getElementById('remplissage').style.width || '0'),"
      "   p: document.getElementById('pourcent').textContent,"
      "   a: document.getElementById('barre').getAttribute('aria-valuenow') })");
  // A missing field or a null attribute fails the get<>() call and so fails the test.
  return {j["w"].get<double>(), j["p"].get<std::string>(), j["a"].get<std::string>()};
}

// The documented frame rule, to check the drawn values against.
struct BarModel {
  // The level drawn, in points out of 100; it starts at 0.
  double affiche = 0;
  // The level the last step set; before any step it is 6.
  double palier = 6;
  // One animation frame. The bar rises fast towards the level, then creeps towards a ceiling 14
  // points above it, never past 95.
  void frame() {
    // With the level at 6 the ceiling is 20; at 90 it is 95, since 104 is capped.
    const double plafond = std::min(palier + 14, 95.0);
    // Catch-up takes 12 % of the gap, but at least 0.25. From 0 towards 6, the first frame adds
    // 0.72 and the next adds 0.6336. Once the gap is under about 2.08 the 0.25 floor takes over,
    // so the level can be passed by less than 0.25.
    if (affiche < palier)
      affiche += std::max((palier - affiche) * 0.12, 0.25);
    else if (affiche < plafond)
      affiche += (plafond - affiche) * 0.006;
  }
  // Runs n frames of the rule, in step with page->frames(n).
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
};

// Compares the drawn bar with the model: the width to within 0.0051 points, and the percentage and
// aria value as the whole part of the model's level.
void expect_drawn(PageView& page, const BarModel& model, const std::string& where) {
  const Drawn d = read_bar(page);
  // floor, not rounding: 37.99 shows "37 %".
  const int n = static_cast<int>(std::floor(model.affiche));
  EXPECT_NEAR(d.width, model.affiche, 0.0051) << where;
  EXPECT_EQ(d.percent, std::to_string(n) + " %") << where;
  EXPECT_EQ(d.valuenow, std::to_string(n)) << where;
}

// The ids of the three panels not hidden, joined by commas. It reads "connexion" for one panel and
// "" when all are hidden, and two visible panels would read as both ids together.
std::string shown_panel(PageView& page) {
  return page.text(
      "['connexion', 'erreur', 'fermeture'].filter(function (id) {"
      "  return !document.getElementById(id).hidden; }).join(',')");
}

// ---------------------------------------------------------------------------------------------
// Language, translation and version line.

struct LanguageCase {
  const char* name;
  // With the value given, the text is the language file's content.
  std::optional<std::string> file;  // the language file; nullopt: no page global at all
  // The languages the engine reports, the fallback when the file names none.
  std::vector<std::string> engine;
  // The expected lang and dir on the root element.
  const char* lang;
  const char* dir;
  const char* accroche;
  // What the label shows for a step the page does not list.
  const char* unlisted_label;
  const char* first_feature;
  // The version line's text; it is empty when there is no page global to take it from.
  std::string version;
};

// Each case opens a fresh page with its own file and engine languages.
TEST(StartupPageLanguage, ChoosesTranslatesAndMirrors) {
  // The tagline in each language, as the page must show it.
  const char* const kArabic = "تسييرك، مبسَّط وموحَّد.";
  const char* const kEnglish = "Your business, simplified and centralised.";
  const char* const kFrench = "Votre gestion, simplifiée et centralisée.";
  // The running version, as the desktop init script hands it to the page.
  const std::string kShownVersion = "Ombelune Desktop " + std::string(config::kVersion);
  // A file that names a language wins over the engine. Spaces and a line end around it are
  // ignored, but upper case or an unknown code is not a language. With no global at all the page
  // stays French with no version.
  const LanguageCase cases[] = {
      {"file ar",
       "ar",
       {"fr"},
       "ar",
       "rtl",
       kArabic,
       "جارٍ التشغيل…",
       "الفوترة والتسيير التجاري",
       kShownVersion},
      {"file ar with spaces and a line end",
       " ar\r\n",
       {"en"},
       "ar",
       "rtl",
       kArabic,
       "جارٍ التشغيل…",
       "الفوترة والتسيير التجاري",
       kShownVersion},
      {"empty file, engine en-GB",
       "",
       {"en-GB"},
       "en",
       "ltr",
       kEnglish,
       "Starting…",
       "Invoicing and sales management",
       kShownVersion},
      {"file en wins over engine fr",
       "en",
       {"fr"},
       "en",
       "ltr",
       kEnglish,
       "Starting…",
       "Invoicing and sales management",
       kShownVersion},
      {"upper-case file names no language, engine en",
       "AR",
       {"en-US"},
       "en",
       "ltr",
       kEnglish,
       "Starting…",
       "Invoicing and sales management",
       kShownVersion},
      {"no page global, engine de",
       std::nullopt,
       {"de"},
       "fr",
       "ltr",
       kFrench,
       "Étape inconnue",
       "Facturation et gestion commerciale",
       ""},
      {"unknown engine language falls back to fr",
       "es",
       {"es"},
       "fr",
       "ltr",
       kFrench,
       "Étape inconnue",
       "Facturation et gestion commerciale",
       kShownVersion},
  };
  for (const LanguageCase& c : cases) {
    SCOPED_TRACE(c.name);
    PageOptions o;
    // The optional is passed as it stands, so nullopt reaches the view as no global at all.
    o.langue = c.file;
    o.engine_languages = c.engine;
    o.virtual_time = true;
    auto page = open_page(o);
    EXPECT_EQ(page->text("document.documentElement.lang"), c.lang);
    EXPECT_EQ(page->text("document.documentElement.dir"), c.dir);
    EXPECT_EQ(page->text("document.querySelector('.accroche').textContent"), c.accroche);
    EXPECT_EQ(page->text("document.getElementById('version').textContent"), c.version);
    // The raw text "Étape inconnue" is not listed. In French the label shows it unchanged, while
    // English and Arabic show their "starting" label.
    page->call_hook("etape", "Étape inconnue");
    EXPECT_EQ(page->text("document.getElementById('etape').textContent"), c.unlisted_label);
    // Whatever the label shows, the title keeps the backend's exact text.
    EXPECT_EQ(page->text("document.getElementById('etape').title"), "Étape inconnue");
    // 1750 ms after load is when the first feature text appears, as ChangesOnTheDocumentedTimes
    // shows.
    page->advance(1750);
    EXPECT_EQ(page->text("document.getElementById('capacite').textContent"), c.first_feature);
  }
}

TEST(StartupPageLanguage, EveryDocumentTextHasItsTranslation) {
  // A key used in data-t, with its text in each of the three languages.
  struct Expected {
    const char* key;
    const char* fr;
    const char* en;
    const char* ar;
  };
  const Expected texts[] = {
      {"accroche", "Votre gestion, simplifiée et centralisée.",
       "Your business, simplified and centralised.", "تسييرك، مبسَّط وموحَّد."},
      {"demarrage", "Démarrage…", "Starting…", "جارٍ التشغيل…"},
      {"premiere", "La première ouverture prépare la base de données : quelques secondes.",
       "The first launch prepares the database: a few seconds.",
       "يُحضِّر التشغيل الأول قاعدة البيانات: بضع ثوانٍ."},
      {"titre_erreur", "Ombelune n'a pas pu démarrer", "Ombelune could not start",
       "تعذّر تشغيل Ombelune"},
      {"conseil",
       "Fermez puis rouvrez Ombelune Desktop. Si le problème continue, envoyez le journal au "
       "support : vos données ne sont pas touchées.",
       "Close and reopen Ombelune Desktop. If the problem persists, send the log to support: "
       "your data is not affected.",
       "أغلق Ombelune Desktop ثم أعد فتحه. إذا استمرت المشكلة فأرسل السجل إلى الدعم: بياناتك "
       "لم تتأثر."},
      {"fermeture", "Fermeture : enregistrement et arrêt de la base de données…",
       "Closing: saving and stopping the database…", "الإغلاق: حفظ وإيقاف قاعدة البيانات…"},
  };
  for (const char* lang : {"fr", "en", "ar"}) {
    SCOPED_TRACE(lang);
    auto page = open_page(virtual_clock(lang));
    // The data-t keys in document order, one per translated element.
    json keys = page->eval(
        "Array.prototype.map.call(document.querySelectorAll('[data-t]'),"
        "  function (e) { return e.getAttribute('data-t'); })");
    // The count must match this table, so an element given a new key without an entry here fails.
    EXPECT_EQ(keys.size(), std::size(texts));
    for (const Expected& t : texts) {
      // Languages other than fr and en take the Arabic text; only those three are run.
      const std::string want = lang == std::string("fr")   ? t.fr
                               : lang == std::string("en") ? t.en
                                                           : t.ar;
      // The key is placed between double quotes in the selector, so the keys must hold none.
      EXPECT_EQ(page->text("document.querySelector('[data-t=\"" + std::string(t.key) +
                           "\"]').textContent"),
                want)
          << t.key;
    }
    // The percentage keeps its own direction in every language.
    EXPECT_EQ(page->text("document.getElementById('pourcent').getAttribute('dir')"), "ltr");
  }
}

// ---------------------------------------------------------------------------------------------
// Progress: levels, catch-up and creep, the ceiling.

struct StepsCase {
  // A case's name, shown in failures through SCOPED_TRACE.
  const char* name;
  // The step texts, sent to the page in this order.
  std::vector<std::string> steps;
  std::vector<double> levels;  // the level expected after each step
};

// Each case runs on a fresh page, with the model moved by exactly the same frames as the page.
TEST(StartupPageProgress, DrawsTheDocumentedBarThroughSteps) {
  std::vector<std::string> unlisted;
  std::vector<double> unlisted_levels;
  // Sixteen unlisted steps. The i-th sets 6 + 6i, so 12 for the first and 90 for the fourteenth;
  // 96 and 102 are capped to 95.
  for (int i = 1; i <= 16; ++i) {
    unlisted.push_back("Étape " + std::to_string(i));
    unlisted_levels.push_back(std::min(6.0 + 6 * i, 95.0));
  }
  // "the level only rises": the first step sets 52 and the two listed steps after it keep 52.
  // "near-misses": a changed case, three dots, a trailing space and two Object.prototype names are
  // all unlisted, so each adds 6 from 6: 12 to 36.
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
    // A fresh page and model per case, both starting at 0 with level 6.
    auto page = open_page(virtual_clock());
    BarModel model;
    // Before any step the bar creeps towards 20.
    page->frames(240);
    // 240 frames of creep towards 20, checked before any step.
    model.frames(240);
    expect_drawn(*page, model, "before the first step");
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      // A failed hook call stops the case, since the model would no longer match the page.
      ASSERT_TRUE(page->call_hook("etape", c.steps[i]));
      // The model takes the case's expected level; the page must work out the same one from the
      // text.
      model.palier = c.levels[i];
      // The chunks check the first frame, then the catch-up and the creep, 268 frames per step in
      // all.
      for (int chunk : {1, 7, 60, 200}) {
        page->frames(chunk);
        model.frames(chunk);
        // The failure text names the step and the chunk.
        expect_drawn(*page, model, c.steps[i] + " +" + std::to_string(chunk) + " frames");
      }
    }
  }
}

// The catch-up may overshoot the level by less than 0.25 points; the percentage shown never
// passes 95.
TEST(StartupPageProgress, NeverShowsMoreThan95BeforeReady) {
  // One page; no model is needed, since only the ceiling is checked.
  auto page = open_page(virtual_clock());
  // Twenty unlisted steps, numbered from 0, raise the level past 95, so it is capped at 95.
  for (int i = 0; i < 20; ++i) page->call_hook("etape", "Étape " + std::to_string(i));
  // The page runs 5000 frames itself through __essai.images(1) and returns the highest width and
  // the highest of the percentage and aria value seen.
  json highest = page->eval(
      "(function () { var largeur = 0, pourcent = 0;"
      "  for (var i = 0; i < 5000; i++) { __essai.images(1);"
      "    largeur = Math.max(largeur,"
      "      parseFloat(document.getElementById('remplissage').style.width));"
      "    pourcent = Math.max(pourcent, parseInt(document.getElementById('pourcent').textContent,"
      "      10), parseInt(document.getElementById('barre').getAttribute('aria-valuenow'), 10)); }"
      "  return [largeur, pourcent]; })()");
  // 95.25 is the catch-up's largest overshoot: under 0.25 above level 95.
  EXPECT_LT(highest[0].get<double>(), 95.25);
  // The highest shown is exactly 95: it gets there and goes no further.
  EXPECT_EQ(highest[1].get<int>(), 95);
  // After all the frames the bar still reads 95.
  EXPECT_EQ(read_bar(*page).percent, "95 %");
}

TEST(StartupPageProgress, MovesOnRealAnimationFrames) {
  // No virtual clock: the bar moves on the engine's own animation frames.
  auto page = open_page();
  // Above 6 proves frames ran and moved the bar without any step.
  EXPECT_TRUE(page->wait_for("parseFloat(document.getElementById('remplissage').style.width) > 6"));
  // This listed step sets level 78, as in the listed steps case.
  page->call_hook("etape", "Démarrage d'Ombelune…");
  // Reaching 78 on real frames proves the catch-up runs without the virtual clock.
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
// Step labels and the first-launch hint.

TEST(StartupPageSteps, LabelTitleAndFirstLaunchHint) {
  // A step sent on a page in one language, the label it must show, and whether the first-launch
  // hint must show.
  struct Case {
    const char* lang;
    const char* step;
    const char* label;
    bool hint;
  };
  // The French cases show that an unlisted label keeps its text, and that the hint follows
  // case-sensitive wording. Case 2, after case 1's hint, shows a later step hides it again.
  // "constructor" shows an Object.prototype name is unlisted in English too.
  const Case cases[] = {
      {"fr", "Création des tables…", "Création des tables…", true},
      {"fr", "Démarrage de la base de données…", "Démarrage de la base de données…", false},
      {"fr", "Préparation de la base de données (première ouverture)…",
       "Préparation de la base de données (première ouverture)…", true},
      {"fr", "Une étape inconnue, Création en cours", "Une étape inconnue, Création en cours",
       true},
      {"fr", "création des tables…", "création des tables…", false},
      {"fr", "Première ouverture", "Première ouverture", false},
      {"en", "Connexion au serveur…", "Connecting to the server…", false},
      {"en", "Création de votre base de données…", "Creating your database…", true},
      {"en", "constructor", "Starting…", false},
      {"ar", "Démarrage d'Ombelune…", "تشغيل Ombelune…", false},
      {"ar", "Sauvegarde avant mise à jour…", "نسخة احتياطية قبل التحديث…", false},
      {"ar", "Autre chose", "جارٍ التشغيل…", false},
  };
  // The page is reused while the language stays the same; the cases are grouped, so three pages
  // open.
  std::unique_ptr<PageView> page;
  std::string lang;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lang) + ": " + c.step);
    if (lang != c.lang) {
      lang = c.lang;
      page = open_page(virtual_clock(lang));
    }
    // Each step follows the previous case's step on the same page.
    page->call_hook("etape", c.step);
    EXPECT_EQ(page->text("document.getElementById('etape').textContent"), c.label);
    // The title always keeps the raw step text.
    EXPECT_EQ(page->text("document.getElementById('etape').title"), c.step);
    // The hint is set afresh by every step, not kept once shown.
    EXPECT_EQ(page->eval("document.getElementById('premiere').hidden").get<bool>(), !c.hint);
    // A step always leaves the connection panel showing.
    EXPECT_EQ(shown_panel(*page), "connexion");
  }
}

TEST(StartupPageSteps, StepTextReachesThePageUnchanged) {
  auto page = open_page(virtual_clock());
  // Quotes, a backslash, a newline, markup and a control character must pass through the hook call
  // and land as text.
  const std::string odd = "Étape \"citée\" \\ chemin\n</p><b>gras</b>\x01";
  page->call_hook("etape", odd);
  EXPECT_EQ(page->text("document.getElementById('etape').textContent"), odd);
  // No child element means the markup was not parsed.
  EXPECT_EQ(page->eval("document.getElementById('etape').childElementCount").get<int>(), 0);
}

// ---------------------------------------------------------------------------------------------
// pret, erreur, fermeture.

TEST(StartupPageHooks, ReadyFillsTheBarThenFadesOut) {
  auto page = open_page(virtual_clock());
  // A listed step and 30 frames leave the bar well below 100 before pret.
  page->call_hook("etape", "Connexion au serveur…");
  page->frames(30);
  page->call_hook("pret");
  // pret puts the fill straight at 100 %, with the 'termine' class, whatever level the bar had
  // reached.
  EXPECT_TRUE(page->eval("document.getElementById('remplissage').classList.contains('termine')"));
  EXPECT_EQ(page->text("document.getElementById('remplissage').style.width"), "100%");
  EXPECT_EQ(read_bar(*page).percent, "100 %");
  EXPECT_EQ(read_bar(*page).valuenow, "100");
  // The connection panel stays in view while the bar shows full.
  EXPECT_EQ(shown_panel(*page), "connexion");
  // At 119 ms the exit has not started; at 120 it has.
  page->advance(119);
  EXPECT_FALSE(page->eval("document.body.classList.contains('sortie')"));
  page->advance(1);
  EXPECT_TRUE(page->eval("document.body.classList.contains('sortie')"));
  // No more frames move the bar; a later step changes the label only.
  page->frames(50);
  page->call_hook("etape", "Création des tables…");
  page->frames(50);
  EXPECT_EQ(read_bar(*page).percent, "100 %");
  // A step after pret still sets its label.
  EXPECT_EQ(page->text("document.getElementById('etape').textContent"), "Création des tables…");
  // The rotation stopped before its first change.
  page->advance(20000);
  EXPECT_EQ(page->text("document.getElementById('capacite').textContent"), "");
}

// An error before pret keeps its panel through the exit.
TEST(StartupPageHooks, ReadyKeepsTheErrorPanel) {
  auto page = open_page(virtual_clock());
  page->call_hook("erreur", "Base indisponible");
  page->call_hook("pret");
  page->advance(120);
  EXPECT_EQ(shown_panel(*page), "erreur");
  // The exit class is still set at 120 ms even with the error showing.
  EXPECT_TRUE(page->eval("document.body.classList.contains('sortie')"));
}

// The 1000 ms advance puts the error before the feature line's first change at 1300 ms.
TEST(StartupPageHooks, ErrorShowsPlainTextAndStopsEverything) {
  auto page = open_page(virtual_clock());
  page->call_hook("etape", "Démarrage de la base de données…");
  page->frames(100);
  page->advance(1000);
  // Markup with an onerror attribute: as text, no image is created and nothing runs.
  const std::string markup = "Échec <b>grave</b> & <img src=x onerror=alert(1)> \"fin\"";
  page->call_hook("erreur", markup);
  EXPECT_EQ(shown_panel(*page), "erreur");
  EXPECT_EQ(page->text("document.getElementById('message').textContent"), markup);
  EXPECT_EQ(page->eval("document.getElementById('message').childElementCount").get<int>(), 0);
  // The bar as it was when the error came, to check it no longer moves.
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
  // English, so the feature text is checked in that language.
  auto page = open_page(virtual_clock("en"));
  // At 2000 ms the first text, which came at 1750, is fully in.
  page->advance(2000);  // the first text is showing
  const std::string feature = page->text("document.getElementById('capacite').textContent");
  EXPECT_EQ(feature, "Invoicing and sales management");
  // fermeture takes no text; its panel has its own.
  page->call_hook("fermeture");
  EXPECT_EQ(shown_panel(*page), "fermeture");
  EXPECT_EQ(page->text("document.querySelector('#fermeture p').textContent"),
            "Closing: saving and stopping the database…");
  // The closing panel shows a bar that goes back and forth, not the level.
  EXPECT_EQ(page->text("getComputedStyle(document.querySelector('.indetermine')).animationName"),
            "va-et-vient");
  // The line keeps the text it had when closing began: the rotation stopped.
  page->advance(20000);
  EXPECT_EQ(page->text("document.getElementById('capacite').textContent"), feature);
  // The level bar stops too.
  const Drawn before = read_bar(*page);
  page->frames(100);
  EXPECT_EQ(read_bar(*page).percent, before.percent);
}

TEST(StartupPageHooks, CallsBeforeTheScriptRanAreLost) {
  PageOptions o = virtual_clock();
  // The view holds the page's script, so while_held runs with the document parsed up to it and no
  // hooks defined.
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
    // Only pret comes back true, but the state checked after the script shows it had no effect.
    EXPECT_TRUE(early.call_hook("pret"));
  };
  // A view is built by hand, since while_held has to run during this one load.
  PageView page(o);
  page.load();
  // Once the script has run, pret is a function.
  ASSERT_TRUE(page.wait_for("typeof window.pret === 'function'"));
  EXPECT_EQ(shown_panel(page), "connexion");
  // The label is still the default: the early step was lost.
  EXPECT_EQ(page.text("document.getElementById('etape').textContent"), "Démarrage…");
  EXPECT_EQ(page.text("document.getElementById('message').textContent"), "");
  // No exit 1000 ms later: the early pret was lost too.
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
  // "/dashboard/" and a deep path that names no file.
  for (const char* path : {"/dashboard/", "/a/b/c"}) {
    SCOPED_TRACE(path);
    PageOptions o = virtual_clock("en");
    // The engine says French while the file says English, and English must win.
    o.engine_languages = {"fr"};
    auto page = open_page(o, path);
    // All four hooks are functions, so the script ran.
    EXPECT_EQ(page->eval("['etape', 'pret', 'erreur', 'fermeture'].map(function (h) {"
                         "  return typeof window[h]; })"),
              json({"function", "function", "function", "function"}));
    // The panel's fixed position and the body's gradient show the style sheet applied even at a
    // deep path.
    EXPECT_EQ(page->text("getComputedStyle(document.querySelector('.panneau')).position"), "fixed");
    EXPECT_EQ(page->text("getComputedStyle(document.body).backgroundImage").substr(0, 15),
              "radial-gradient");
    // Both logos must finish loading before their sizes are read.
    ASSERT_TRUE(page->wait_for("document.getElementById('logo').complete &&"
                               "document.getElementById('logo-texte').complete"));
    // The natural sizes prove the real pictures came, not a fallback.
    EXPECT_EQ(page->eval("[document.getElementById('logo').naturalWidth,"
                         " document.getElementById('logo-texte').naturalWidth]"),
              json({256, 640}));
    // With both pictures there, the frame shows and the text name stays hidden.
    EXPECT_FALSE(page->eval("document.querySelector('.logo-cadre').hidden"));
    EXPECT_TRUE(page->eval("document.getElementById('nom-secours').hidden"));
    // The language file's language, not the engine's nor the document's French.
    EXPECT_EQ(page->text("document.documentElement.lang"), "en");
    EXPECT_EQ(page->text("document.querySelector('.accroche').textContent"),
              "Your business, simplified and centralised.");
    // A listed step is translated into English.
    page->call_hook("etape", "Création des tables…");
    EXPECT_EQ(page->text("document.getElementById('etape').textContent"), "Creating the tables…");
    // An error stays in the backend's language.
    page->call_hook("erreur", "La base de données est introuvable.");
    EXPECT_EQ(shown_panel(*page), "erreur");
    EXPECT_EQ(page->text("document.getElementById('message').textContent"),
              "La base de données est introuvable.");
  }
}

// ---------------------------------------------------------------------------------------------
// The rotating feature line.

TEST(StartupPageFeatures, ChangesOnTheDocumentedTimes) {
  auto page = open_page(virtual_clock());
  const char* const texts[] = {"Facturation et gestion commerciale",
                               "Stocks, achats et fournisseurs", "Comptabilité et suivi financier",
                               "Ressources humaines et paie",
                               "Tableaux de bord et analyse de votre activité"};
  // Text and class are read in one eval, so both come from the same moment.
  auto line = [&] {
    return page->eval(
        "[document.getElementById('capacite').textContent,"
        " document.getElementById('capacite').classList.contains('visible')]");
  };
  // At 1299 ms the line is still empty and not visible.
  page->advance(1299);
  EXPECT_EQ(line(), json({"", false}));
  page->advance(1);  // 1300: the fade-out begins
  // The fade-out runs 450 ms, from 1300 to 1750, with the line still empty.
  page->advance(449);
  EXPECT_EQ(line(), json({"", false}));
  page->advance(1);  // 1750: the first text fades in
  EXPECT_EQ(line(), json({texts[0], true}));
  // Each change takes 2600 ms: 2150 shown, then 450 of fade-out. Six changes wrap past the five
  // texts: i = 5 shows texts[0] again, and i = 6 shows texts[1].
  for (int i = 1; i <= 6; ++i) {
    SCOPED_TRACE(i);
    // 2149 ms after the last text came in, it is still fully shown.
    page->advance(2149);  // just before the next change begins
    EXPECT_EQ(line(), json({texts[(i - 1) % 5], true}));
    page->advance(1);  // the change begins: fading out, old text kept
    EXPECT_EQ(line(), json({texts[(i - 1) % 5], false}));
    // 450 ms into the change the next text is in and visible.
    page->advance(450);
    EXPECT_EQ(line(), json({texts[i % 5], true}));
  }
}

// ---------------------------------------------------------------------------------------------
// Logos that cannot be shown.

TEST(StartupPageLogos, MissingPicturesAreReplaced) {
  struct Case {
    // The case name shown in failures.
    const char* name;
    // The path the view makes fail; an empty path means no picture fails.
    const char* missing;
    bool held;  // the picture fails before the script runs
    // The monogram's frame is hidden only when the monogram fails, and the word-mark is hidden
    // only when it fails, when the text name takes its place.
    bool frame_hidden;
    bool wordmark_hidden;
  };
  // The monogram and the word-mark each fail once after the script and once before it, so the
  // script must catch failures that already happened.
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
    // Only a non-empty path is set as missing.
    if (*c.missing) o.missing = {c.missing};
    // Holding the script lets the failing picture end before the script runs.
    if (c.held) {
      o.hold = "/demarrage.js";
      // complete is also true for a picture that failed, so both have ended, one way or another,
      // before the script.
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
    // A single condition checked in one wait: for the failed monogram it asks the frame hidden
    // true, the word-mark hidden false and the text name hidden true, with both pictures ended.
    const std::string expected =
        std::string("typeof window.pret === 'function' &&") +
        "document.querySelector('.logo-cadre').hidden === " + (c.frame_hidden ? "true" : "false") +
        " && document.getElementById('logo-texte').hidden === " +
        (c.wordmark_hidden ? "true" : "false") +
        " && document.getElementById('nom-secours').hidden === " +
        (c.wordmark_hidden ? "false" : "true") +
        " && document.getElementById('logo').complete &&"
        " document.getElementById('logo-texte').complete";
    // A wait, not a read: after the script, the failure can come later.
    EXPECT_TRUE(page.wait_for(expected));
    // The frame goes with its ring.
    EXPECT_EQ(page.eval("document.querySelector('.anneau').getClientRects().length").get<int>(),
              c.frame_hidden ? 0 : 1);
    // The text name takes up room only when the word-mark failed.
    EXPECT_EQ(
        page.eval("document.getElementById('nom-secours').getClientRects().length > 0").get<bool>(),
        c.wordmark_hidden);
  }
}

TEST(StartupPageLogos, TextFallbackUsesTheTwoColours) {
  // Real time; only the word-mark fails.
  PageOptions o;
  o.missing = {"/logo-texte.png"};
  auto page = open_page(o);
  // Waits for the text name, which shows only after the failure.
  ASSERT_TRUE(page->wait_for("!document.getElementById('nom-secours').hidden"));
  EXPECT_EQ(page->text("document.getElementById('nom-secours').textContent"), "Ombelune");
  // The name's two parts keep their two colours.
  EXPECT_EQ(page->text("getComputedStyle(document.querySelector('.nom-a')).color"),
            "rgb(242, 245, 247)");
  EXPECT_EQ(page->text("getComputedStyle(document.querySelector('.nom-b')).color"),
            "rgb(1, 169, 242)");
}

// ---------------------------------------------------------------------------------------------
// The background feed, against its local stand-in.

std::string webp_data_url() {
  // The test's webp picture read from the sources, base64-encoded with GLib into a data URL.
  const std::string bytes = pagetest::read_source_file("demarrage.webp");
  gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string url = "data:image/webp;base64," + std::string(b64);
  // g_base64_encode returns a new buffer, so it is freed once copied.
  g_free(b64);
  return url;
}

// The stored form of a feed record. nlohmann::json orders keys, so this text puts image before
// jeton; tests only compare it with itself once the page has left it in place.
std::string record(const std::string& jeton, const std::string& image) {
  return json({{"jeton", jeton}, {"image", image}}).dump();
}

// Loads the page once with no answer, stores `stored` under the key, then loads it again with
// the stand-in answering `status` and `body`.
std::unique_ptr<PageView> reload_with_record(const std::string& stored, int status,
                                             const std::string& body, PageOptions o = {}) {
  // Reset first, so the first load gets no set answer.
  FeedFixture::instance().reset();
  auto page = open_page(o);
  // The first load must finish its feed round, counted in __essai.fond, before the record is
  // stored over it.
  EXPECT_TRUE(page->wait_for("__essai.fond >= 1"));
  // json(stored).dump() makes the record a quoted script string, so quotes in it survive.
  page->run("localStorage.setItem('" + std::string(kRecordKey) + "', " + json(stored).dump() + ")");
  // The answer is set only for the second load.
  FeedFixture::instance().answer(status, body);
  // The same view loads again, so the stored record is still there.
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
    // nullopt opens a page with no record stored.
    std::optional<std::string> stored;
    // The exact query the page must send.
    const char* query;
  };
  // The token is encoded as a whole query value: "a b&c/é=?" becomes a%20b%26c%2F%C3%A9%3D%3F,
  // with é as its two UTF-8 bytes. A record that is not JSON, or whose token is not a text, sends
  // an empty token.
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
    // With a record, the reload answers 503 so nothing stored changes.
    if (c.stored) {
      page = reload_with_record(*c.stored, 503, "");
    } else {
      FeedFixture::instance().reset();
      page = open_page();
    }
    // The request has been answered and handled.
    ASSERT_TRUE(page->wait_for("__essai.fond >= 1"));
    const auto requests = FeedFixture::instance().requests();
    // Exactly one request logged.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["path"], "/telecharger/desktop/demarrage.json");
    EXPECT_EQ(requests[0]["query"], c.query);
    // No cookie: the request is sent without credentials.
    EXPECT_TRUE(requests[0]["cookie"].is_null());
    // Asked from the program's own scheme: the server's answer must allow that origin.
    EXPECT_EQ(requests[0]["origin"], "ombelune://localhost");
    // The request went through the proxy (a tunnel may be reused from the first load).
    for (const std::string& t : FeedFixture::instance().tunnels())
      EXPECT_EQ(t, "CONNECT telechargement.ombelune.fr:443 HTTP/1.1");
    // Nothing to reuse: this page opened one itself (the engine may open a spare beside it).
    if (!c.stored) {
      // With no record there was no earlier load, so this page opened at least one tunnel.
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
  // The answer lets any cache keep it for an hour.
  FeedFixture::instance().answer(200, R"({"jeton":"t3"})", false, "public, max-age=3600");
  auto page = open_page();
  ASSERT_TRUE(page->wait_for("__essai.fond >= 1"));
  // The same view loads again.
  page->load();
  ASSERT_TRUE(page->wait_for("__essai.fond >= 1"));
  const auto requests = FeedFixture::instance().requests();
  ASSERT_EQ(requests.size(), 2u);
  // A token with no picture stores nothing, so both loads send the same query.
  EXPECT_EQ(requests[1]["query"], requests[0]["query"]) << "the same address both times";
}

TEST(StartupPageFeed, EmptyTokenForgetsThePicture) {
  const std::string image = webp_data_url();
  auto page = reload_with_record(record("t1", image), 200, R"({"jeton":""})");
  ASSERT_TRUE(page->wait_for("__essai.fond >= 1"));
  // The stored token went out.
  EXPECT_EQ(FeedFixture::instance().requests().at(0)["query"], "jeton=t1");
  // The empty token removed the record and hid the picture.
  EXPECT_EQ(stored_text(*page), "<none>");
  EXPECT_TRUE(page->eval("document.getElementById('fond').hidden"));
  // It had been shown from the stored record first.
  EXPECT_EQ(page->text("document.getElementById('fond').getAttribute('src')"), image);
}

TEST(StartupPageFeed, NewPictureShowsAndIsStored) {
  const std::string image = webp_data_url();
  // The answer carries an extra field, "autre", besides the token and picture.
  FeedFixture::instance().answer(200,
                                 json({{"jeton", "t2"}, {"image", image}, {"autre", 1}}).dump());
  auto page = open_page();
  ASSERT_TRUE(page->wait_for("__essai.fond >= 1"));
  // The page stores only jeton and image, in that order; the extra field is dropped.
  EXPECT_EQ(stored_text(*page), "{\"jeton\":\"t2\",\"image\":\"" + image + "\"}");
  EXPECT_FALSE(page->eval("document.getElementById('fond').hidden"));
  EXPECT_EQ(page->text("document.getElementById('fond').getAttribute('src')"), image);
  // The width proves the webp decoded; 1672 is the test picture's width.
  EXPECT_TRUE(
      page->wait_for("document.getElementById('fond').complete &&"
                     "document.getElementById('fond').naturalWidth === 1672"));
  // Shown, the picture is a block, and it fades to an opacity of 0.16.
  EXPECT_EQ(page->text("getComputedStyle(document.getElementById('fond')).display"), "block");
  EXPECT_TRUE(
      page->wait_for("getComputedStyle(document.getElementById('fond')).opacity === '0.16'"));
  // The screenshot is kept in the artifacts folder for a person to look at.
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
  // Each answer leaves the record and picture as they were: a png picture, a token with no
  // picture, a body that is not JSON, an error status, a missing token or one that is not a text,
  // an array or null.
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
    // Each case reloads from the same stored record.
    auto page = reload_with_record(stored, c.status, c.body);
    ASSERT_TRUE(page->wait_for("__essai.fond >= 1"));
    EXPECT_EQ(stored_text(*page), stored);
    // The stored picture stays shown after any of these answers.
    EXPECT_FALSE(page->eval("document.getElementById('fond').hidden"));
    EXPECT_EQ(page->text("document.getElementById('fond').getAttribute('src')"), image);
  }
}

TEST(StartupPageFeed, UndecodablePictureIsHiddenButKept) {
  // A webp data URL that the page's decoder rejects.
  const std::string stored = record("t1", "data:image/webp;base64,AAAAAAAA");
  auto page = reload_with_record(stored, 503, "");
  // The failed picture is hidden.
  EXPECT_TRUE(page->wait_for("document.getElementById('fond').hidden"));
  ASSERT_TRUE(page->wait_for("__essai.fond >= 1"));
  // The record stays: the 503 answer leaves it, and a failed decode does not remove it.
  EXPECT_EQ(stored_text(*page), stored);
}

// The stand-in holds its answer (one that would forget the picture) until the page has given up
// on it; then it sends it.
TEST(StartupPageFeed, SlowAnswerIsAbandonedAfter8Seconds) {
  // The stored picture, which an empty token would remove.
  const std::string image = webp_data_url();
  const std::string stored = record("t1", image);
  FeedFixture& feed = FeedFixture::instance();
  feed.reset();
  auto page = open_page(virtual_clock());
  page->run("localStorage.setItem('" + std::string(kRecordKey) + "', " + json(stored).dump() + ")");
  feed.answer(200, R"({"jeton":""})", /*held=*/true);
  page->load();
  ASSERT_TRUE(wait_for_request());
  // At 7999 ms the page is still waiting.
  page->advance(7999);
  // The mark is set by a script run and then awaited, so fond is read after that run.
  page->run("__essai.marquer('avant')");
  ASSERT_TRUE(page->wait_for("__essai.avant"));
  // fond still at 0: the request was not given up yet.
  EXPECT_EQ(page->eval("__essai.fond").get<int>(), 0);
  // At 8000 ms the page gives up and counts its feed round done.
  page->advance(1);
  ASSERT_TRUE(page->wait_for("__essai.fond >= 1"));
  // The held answer goes out only now.
  feed.release();
  ASSERT_TRUE(pagetest::spin_until([&] { return feed.answered() == 1; }));
  // A request the page makes afterwards, on the same way out: had the late answer been taken,
  // it would have been handled before this one's answer.
  page->run("__essai.repere = fetch(" + json(kFeedUrl + "?jeton=repere").dump() +
            ", { cache: 'no-store', credentials: 'omit' }).then(function (r) { return r.text(); })"
            ".then(function () { __essai.repere = 'recu'; }); 0");
  // This request follows on the same way out, so any late handling of the first answer comes
  // before its own.
  ASSERT_TRUE(page->wait_for("__essai.repere === 'recu'"));
  // The record and picture were kept: the late answer was ignored.
  EXPECT_EQ(stored_text(*page), stored);
  EXPECT_FALSE(page->eval("document.getElementById('fond').hidden"));
}

// ---------------------------------------------------------------------------------------------
// Style: window height, direction, exit, long labels, fonts.

TEST(StartupPageStyle, LowWindowsGetSmallerBrand) {
  // One window height and the brand sizes expected at it; 541 and 540 sit on either side of the
  // height where every size steps down.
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
    // The view's height is checked first, or every size would be measured against the wrong
    // window.
    ASSERT_EQ(page->eval("window.innerHeight").get<int>(), c.height);
    EXPECT_EQ(page->eval("document.getElementById('logo').offsetWidth").get<int>(), c.logo);
    // The frame is 8 px wider than the monogram at both sizes.
    EXPECT_EQ(page->eval("document.querySelector('.logo-cadre').offsetWidth").get<int>(), c.frame);
    EXPECT_EQ(page->eval("document.getElementById('logo-texte').offsetWidth").get<int>(),
              c.wordmark);
    // The name's size is not a whole number of pixels, so it is compared with a 0.01 margin.
    EXPECT_NEAR(page->eval("parseFloat(getComputedStyle(document.querySelector('.nom')).fontSize)")
                    .get<double>(),
                c.name_size, 0.01);
    // The space below the brand shrinks with the rest, from 72px to 56px.
    EXPECT_EQ(page->text("getComputedStyle(document.querySelector('.marque')).marginBottom"),
              c.space_below);
  }
}

TEST(StartupPageStyle, RightToLeftMirrorsTheLayout) {
  // French is the left-to-right reference for the Arabic page; each language gets its own page.
  for (const char* lang : {"fr", "ar"}) {
    SCOPED_TRACE(lang);
    const bool rtl = lang == std::string("ar");
    auto page = open_page(virtual_clock(lang));
    // A listed step and 200 frames leave the bar part-filled, so the empty end shows a gap of more
    // than 10 px.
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
    // The percentage stays left-to-right in both languages.
    EXPECT_EQ(g["percent"], "ltr");
    if (rtl) {
      // In Arabic the fill is anchored to the right end, and the version line sits 14 px from the
      // left edge.
      EXPECT_NEAR(g["fillRight"].get<double>(), 0, 0.5);
      EXPECT_GT(g["fillLeft"].get<double>(), 10);
      EXPECT_NEAR(g["versionLeft"].get<double>(), 14, 0.5);
      EXPECT_EQ(g["borderRight"], "3px");
      EXPECT_EQ(g["borderLeft"], "0px");
      EXPECT_EQ(g["padRight"], "12.8px");
      EXPECT_EQ(g["glowRight"], "-100px");
      EXPECT_EQ(g["shimmer"], "eclat-rtl");
      EXPECT_EQ(g["font"], "\"Noto Kufi Arabic\", \"Segoe UI\", Tahoma, sans-serif");
    } else {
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
  // A backend text sent through a hook on a page in one language, with the direction it must read
  // in.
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
  // The page is kept while the language stays the same; the cases are grouped, so two pages open.
  std::unique_ptr<PageView> page;
  std::string lang;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.page) + ": " + c.text);
    if (lang != c.page) {
      lang = c.page;
      page = open_page(virtual_clock(lang));
    }
    page->call_hook(c.hook, c.text);
    // at(i) measures one character of the first text node with a Range. In a right-to-left text
    // the final full stop is drawn leftmost, so last.left > first.left is false.
    const json got = page->eval(
        "(function (e) { var t = e.firstChild;"
        "  function at(i) { var r = document.createRange(); r.setStart(t, i);"
        "    r.setEnd(t, i + 1); return r.getBoundingClientRect(); }"
        "  var first = at(0), last = at(t.length - 1), box = e.getBoundingClientRect();"
        "  return [getComputedStyle(e).direction, last.left > first.left,"
        "    Math.abs(first.left - box.left) < 1 || Math.abs(first.right - box.right) < 1];"
        "})(document.getElementById('" +
        std::string(c.element) + "'))");
    // Only "ltr" and "rtl" occur; anything other than "ltr" counts as right-to-left.
    const bool ltr = c.direction == std::string("ltr");
    EXPECT_EQ(got[0], c.direction);
    EXPECT_EQ(got[1], ltr) << "the full stop is not after the last word";
    // The first character must lie within 1 px of the box's left or right edge.
    EXPECT_TRUE(got[2]) << "the text does not start at its box's start";
  }
}

// The look as the engine computes it, for the rules no other test reads.
TEST(StartupPageStyle, KeepsTheDocumentedLook) {
  // A selector, a camelCase property of the computed style, and the serialised value expected.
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
  // A mismatch names the selector and the property.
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
    // Only the three low bytes of each 32-bit pixel are compared; the loop runs over a's size, so
    // both sizes are asserted equal first.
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
    // Each call appends a style element, so the sheets stack and later rules win at equal weight.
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
    // Only the glows, still, at opacity .7.
    const Picture drawn = page->picture();
    ASSERT_FALSE(drawn.pixels.empty());

    // The reference: a real 60 px blur over a radial gradient in place of the glows' own drawing.
    ASSERT_TRUE(add_style(
        ".lueur::before { display: none !important; }"
        " .lueur { border-radius: 50%; filter: blur(60px);"
        " background: radial-gradient(circle, rgba(1, 169, 242, .55) 0%, transparent 70%); }"));
    const Picture blurred = page->picture();
    ASSERT_EQ(blurred.pixels.size(), drawn.pixels.size());

    // No glows at all.
    ASSERT_TRUE(add_style(".lueur { display: none !important; }"));
    const Picture none = page->picture();
    ASSERT_EQ(none.pixels.size(), drawn.pixels.size());

    // At least 40 between glows and no glows proves they are drawn; at most 4 against the
    // reference proves they match it.
    EXPECT_GE(largest_difference(drawn, none), 40) << "the glows are not drawn";
    EXPECT_LE(largest_difference(drawn, blurred), 4);
  }
}

// The panel stays centred, its bottom edge max(7vh, 28px) above the window's, whatever it shows.
TEST(StartupPageStyle, PanelKeepsItsPlaceInEveryState) {
  // Three window sizes: a wide one, a low one and a narrow one.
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
    // At 920 wide: min(440, 888) = 440, left edge 240; at 420 wide: 388, left edge 16.
    const double width = std::min(440.0, size.width - 32.0);
    // At 580 high, 7 % is 40.6, above 28, so the bottom is at 539.4; at 480 it is 446.4, at 700 it
    // is 651.
    const double bottom = size.height - std::max(0.07 * size.height, 28.0);
    // Each hook in turn on one page: the panel must not move when its content changes.
    for (const char* hook : {"etape", "erreur", "fermeture"}) {
      SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " " + hook);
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

// Real time, so the test waits for the panel's entrance before the exit.
TEST(StartupPageStyle, ExitFadesAllButTheVersionLine) {
  auto page = open_page();
  ASSERT_TRUE(
      page->wait_for("getComputedStyle(document.querySelector('.panneau')).opacity === '1'"));
  page->call_hook("pret");
  // pret adds the exit class on its own timer, so the test waits for it.
  ASSERT_TRUE(page->wait_for("document.body.classList.contains('sortie')"));
  EXPECT_EQ(page->text("getComputedStyle(document.querySelector('.marque')).transitionDuration"),
            "0.3s");
  EXPECT_TRUE(
      page->wait_for("['.marque', '.panneau', '.scene'].every(function (s) {"
                     "  return getComputedStyle(document.querySelector(s)).opacity === '0'; })"));
  // Only the version line stays opaque; the fill ends in its finished colours.
  EXPECT_EQ(page->text("getComputedStyle(document.getElementById('version')).opacity"), "1");
  EXPECT_EQ(page->text("getComputedStyle(document.getElementById('remplissage')).backgroundImage"),
            "linear-gradient(90deg, rgb(1, 169, 242), rgb(34, 197, 94))");
}

TEST(StartupPageStyle, LongStepLabelStaysOnOneLine) {
  auto page = open_page(virtual_clock());
  // The label's one-line height, taken before the long text.
  const int one_line = page->eval("document.getElementById('etape').offsetHeight").get<int>();
  page->call_hook("etape", std::string(40, 'x') +
                               " une étape dont le libellé est bien trop long "
                               "pour la ligne du panneau de démarrage");
  json e = page->eval(
      "(function () { var e = document.getElementById('etape'); return [e.offsetHeight,"
      "  e.scrollWidth > e.clientWidth, getComputedStyle(e).textOverflow]; })()");
  // Same height: no wrapping. Wider scroll width: the text was clipped, with an ellipsis.
  EXPECT_EQ(e[0].get<int>(), one_line);
  EXPECT_TRUE(e[1].get<bool>());
  EXPECT_EQ(e[2], "ellipsis");
}

// WebKit loads the first family of a stack even when its unicode-range leaves out the space, so
// French and English pages load these files too; only their use for Arabic text is checked.
TEST(StartupPageFonts, ArabicTextUsesTheTableFonts) {
  auto page = open_page(virtual_clock("ar"));
  // A French step on an Arabic page, so the label holds Latin text.
  page->call_hook("etape", "Démarrage de la base de données…");
  ASSERT_TRUE(page->wait_for("document.fonts.status === 'loaded'"));
  // The font files the page asked for.
  auto fonts = [&] {
    std::vector<std::string> out;
    for (const std::string& p : page->requested())
      if (p.ends_with(".woff2")) out.push_back(p);
    return out;
  };
  // Paragraphs (400), tagline (500), step label (600).
  for (const char* f : {"/fonts/NotoKufiArabic-Regular.woff2", "/fonts/NotoKufiArabic-Medium.woff2",
                        "/fonts/NotoKufiArabic-SemiBold.woff2"}) {
    // spin_until retries, as a font request can be logged after the fonts report loaded.
    EXPECT_TRUE(pagetest::spin_until([&] {
      const auto used = fonts();
      return std::find(used.begin(), used.end(), f) != used.end();
    })) << f;
  }
  // check() with an Arabic letter is true only when a face for that weight is ready.
  EXPECT_TRUE(
      page->wait_for("document.fonts.check('400 14px \"Noto Kufi Arabic\"', 'ب') &&"
                     "document.fonts.check('600 14px \"Noto Kufi Arabic\"', 'ب')"));
  // Every face covers the Arabic blocks only.
  json ranges = page->eval(
      "Array.from(document.fonts).map(function (f) { return f.weight + ' ' + f.unicodeRange; })");
  // Four faces, the same Arabic blocks each, differing only in weight.
  const std::string arabic = " U+600-6ff, U+750-77f, U+8a0-8ff, U+fb50-fdff, U+fe70-feff";
  EXPECT_EQ(ranges, json({"400" + arabic, "500" + arabic, "600" + arabic, "700" + arabic}));
}

// What runs on each moving part, as the engine computes it: the element's animation, and for each
// animation its name, how many keyframes it has and the easing of the first.
json motion_of(PageView& page) {
  // For each selector: the animation and transition shorthands, and one entry per running
  // animation, as its name or transitioned property, then its keyframe count and the first
  // keyframe's easing, e.g. "anneau 29 steps(1)".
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
  // A motion choice with the expected shorthands and, per selector, what must be running.
  struct Case {
    Motion motion;
    const char* glow;
    const char* ring;
    const char* shimmer;
    const char* closing;
    const char* feature_transition;
    json running;
  };
  // Continuous keeps the sheet's easings with two keyframes each. Sampled turns each loop linear
  // and runs it as many held keyframes under steps(1), 9 to 33 of them, and swaps the feature
  // line's transitions for a keyframe animation.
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
    // The renderer's motion choice is passed to the view.
    o.motion = c.motion;
    auto page = open_page(o);
    // A feature text fading in, and the closing panel's bar beside the connection panel's.
    page->advance(1750);
    // The line has just taken 'visible', so its entrance is running when read.
    ASSERT_EQ(page->text("document.getElementById('capacite').className"), "capacite visible");
    // The closing panel is shown directly so that its bar runs beside the others.
    ASSERT_TRUE(page->run("document.getElementById('fermeture').hidden = false"));
    const json m = motion_of(*page);
    EXPECT_EQ(m[".lueur-a"]["animation"], c.glow);
    EXPECT_EQ(m[".anneau"]["animation"], c.ring);
    EXPECT_EQ(m["#remplissage .eclat"]["animation"], c.shimmer);
    EXPECT_EQ(m[".indetermine"]["animation"], c.closing);
    EXPECT_EQ(m["#capacite"]["transition"], c.feature_transition);
    // Each selector's running list must match exactly, order included.
    for (const auto& [selector, running] : c.running.items())
      EXPECT_EQ(m[selector]["running"], running) << selector;
  }
}

// GTK's animation setting is what WebKitGTK reports as prefers-reduced-motion.
class ReducedMotion {
 public:
  // Turning GTK animations off makes the page match prefers-reduced-motion.
  ReducedMotion() {
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
  }
  // Turned back on when the object goes, at the end of the test that made it.
  ~ReducedMotion() {
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", TRUE, nullptr);
  }
};

TEST(StartupPageMotion, ReducedMotionShowsAtOnce) {
  // Lives for the whole test, so both motion choices run with reduced motion.
  ReducedMotion reduced;
  for (const platform::Motion motion : {platform::Motion::continuous, platform::Motion::sampled}) {
    SCOPED_TRACE(motion == platform::Motion::sampled ? "sampled" : "continuous");
    PageOptions o = virtual_clock();
    o.motion = motion;
    auto page = open_page(o);
    // The media query must match, or the checks below would test the normal page.
    ASSERT_TRUE(page->eval("matchMedia('(prefers-reduced-motion: reduce)').matches"));
    json s = page->eval(
        "(function () { var cs = function (s) {"
        "    return getComputedStyle(document.querySelector(s)); };"
        "  return [cs('.logo').opacity, cs('.nom').opacity, cs('.accroche').opacity,"
        "    cs('.panneau').opacity, cs('.lueur-a').opacity, cs('.anneau').display,"
        "    cs('#remplissage .eclat').display, cs('.fond').opacity]; })()");
    // Entrances are already at full opacity, the glow sits at 0.6, and the ring and shimmer are
    // not laid out. The background keeps its 0.16.
    EXPECT_EQ(s, json({"1", "1", "1", "1", "0.6", "none", "none", "0.16"}));
    // The feature text changes without the swap delay, and what shows right after the swap is
    // the whole text, with nothing running on the line.
    page->advance(1300);
    // At 1300 ms, when the first change begins, the first text is already fully shown, with
    // nothing running on the line.
    EXPECT_EQ(
        page->eval("(function (e) { return [e.textContent, getComputedStyle(e).opacity,"
                   "  e.getAnimations().map(function (a) {"
                   "    return a.animationName || a.transitionProperty; })]; })"
                   "(document.getElementById('capacite'))"),
        json({"Facturation et gestion commerciale", "1", json::array()}));
  }
}

}  // namespace

// The test entry point is the shared runner for page tests.
int main(int argc, char** argv) { return pagetest::run_page_tests(argc, argv); }
