// The startup page's language in WebKit itself: which language it takes, its texts and
// direction, the version line, and the step labels with the first-launch hint.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/app_context.h"
#include "support/page_home.h"
#include "support/startup_page.h"

namespace {

using nlohmann::json;
using pagetest::open_page;
using pagetest::PageOptions;
using pagetest::PageView;
using pagetest::shown_panel;
using pagetest::virtual_clock;

// ---------------------------------------------------------------------------------------------
// Language, translation and version line.

struct LanguageCase {
  const char* name;
  // A value here is passed unchanged as PageOptions::langue, so untrimmed or upper-case values
  // reach the page as written.
  std::optional<std::string> file;  // the language file; nullopt: no page global at all
  // Consulted only when the file gives no usable language: "file en wins over engine fr".
  std::vector<std::string> engine;
  const char* lang;
  // "rtl" only in the two Arabic cases; every other language is "ltr".
  const char* dir;
  const char* accroche;
  // What #etape shows for the step "Étape inconnue", which no language lists: the starting label
  // in ar and en, and the raw French text in fr.
  const char* unlisted_label;
  const char* first_feature;
  // Empty only in the case without the page global.
  std::string version;
};

// Each case opens its own page on virtual time, then checks the root's lang and dir, the tagline,
// the version line, how an unlisted step is shown, and the first feature text.
TEST(StartupPageLanguage, ChoosesTranslatesAndMirrors) {
  const char* const kArabic = "تسييرك، مبسَّط وموحَّد.";
  const char* const kEnglish = "Your business, simplified and centralised.";
  const char* const kFrench = "Votre gestion, simplifiée et centralisée.";
  // The running version, as the desktop init script hands it to the page.
  const std::string kShownVersion = "Ombelune Desktop " + std::string(config::kVersion);
  // The cases trace the choice. A file value is trimmed (" ar\r\n" gives ar) and matched
  // case-sensitively ("AR" falls through to engine en-US, giving en). An empty file defers to the
  // engine, with en-GB giving en. Any language outside fr, en and ar falls back to fr ("es").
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
    // Built by hand rather than with virtual_clock so that langue can be nullopt or an odd string.
    PageOptions o;
    o.langue = c.file;
    o.engine_languages = c.engine;
    o.virtual_time = true;
    auto page = open_page(o);
    EXPECT_EQ(page->text("document.documentElement.lang"), c.lang);
    EXPECT_EQ(page->text("document.documentElement.dir"), c.dir);
    EXPECT_EQ(page->text("document.querySelector('.accroche').textContent"), c.accroche);
    EXPECT_EQ(page->text("document.getElementById('version').textContent"), c.version);
    // The label is translated or replaced, while the title keeps the step text exactly as it was
    // sent.
    page->call_hook("etape", "Étape inconnue");
    EXPECT_EQ(page->text("document.getElementById('etape').textContent"), c.unlisted_label);
    EXPECT_EQ(page->text("document.getElementById('etape').title"), "Étape inconnue");
    // 1750 virtual ms is past the first feature change, so #capacite has been filled by then.
    page->advance(1750);
    EXPECT_EQ(page->text("document.getElementById('capacite').textContent"), c.first_feature);
  }
}

// For fr, en and ar, every element marked with data-t must show the listed text for its key.
TEST(StartupPageLanguage, EveryDocumentTextHasItsTranslation) {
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
    json keys = page->eval(
        "Array.prototype.map.call(document.querySelectorAll('[data-t]'),"
        "  function (e) { return e.getAttribute('data-t'); })");
    // Six keys are listed, so any new data-t element fails this count until it is added to the
    // table.
    EXPECT_EQ(keys.size(), std::size(texts));
    for (const Expected& t : texts) {
      // Any language other than fr or en takes the ar column; in this loop that is only ar.
      const std::string want = lang == std::string("fr")   ? t.fr
                               : lang == std::string("en") ? t.en
                                                           : t.ar;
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
// Step labels and the first-launch hint.

TEST(StartupPageSteps, LabelTitleAndFirstLaunchHint) {
  // hint is whether #premiere, the first-launch hint, is shown. The cases show a case-sensitive
  // match: "Création" anywhere shows it and "création" does not; "(première ouverture)" shows it
  // and "Première ouverture" does not.
  struct Case {
    const char* lang;
    const char* step;
    const char* label;
    bool hint;
  };
  // In fr an unlisted step is shown as sent. In en and ar it becomes the starting label, and so
  // does "constructor".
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
  // Cases are grouped by language, so a page is opened only when the language changes. Steps in
  // one group share a page, which also checks that the hint hides again after an earlier step
  // showed it.
  std::unique_ptr<PageView> page;
  std::string lang;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lang) + ": " + c.step);
    if (lang != c.lang) {
      lang = c.lang;
      page = open_page(virtual_clock(lang));
    }
    page->call_hook("etape", c.step);
    EXPECT_EQ(page->text("document.getElementById('etape').textContent"), c.label);
    // Whatever the label becomes, the title carries the raw step.
    EXPECT_EQ(page->text("document.getElementById('etape').title"), c.step);
    EXPECT_EQ(page->eval("document.getElementById('premiere').hidden").get<bool>(), !c.hint);
    EXPECT_EQ(shown_panel(*page), "connexion");
  }
}

// A step holding quotes, a backslash, a newline, markup and a control byte must arrive as plain
// text: the same textContent and no child elements.
TEST(StartupPageSteps, StepTextReachesThePageUnchanged) {
  auto page = open_page(virtual_clock());
  const std::string odd = "Étape \"citée\" \\ chemin\n</p><b>gras</b>\x01";
  page->call_hook("etape", odd);
  EXPECT_EQ(page->text("document.getElementById('etape').textContent"), odd);
  EXPECT_EQ(page->eval("document.getElementById('etape').childElementCount").get<int>(), 0);
}

}  // namespace

int main(int argc, char** argv) { return pagetest::run_page_tests(argc, argv); }
