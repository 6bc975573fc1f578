/*
 * Checks the quit overlay script and how the main window's events are handled. The template tests
 * read the raw overlay source, build the expected script for each language by swapping every
 * placeholder for the JSON string literal of its text, and compare that with quit_overlay_script.
 * The close-request tests send window events through on_main_window_event to a fake app whose log
 * records each eval, restart and exit. The global backend::QUITTING flag links these cases: once
 * it is set, close requests are swallowed, so a safe close or restart started by a test must
 * finish before the fixture tears down.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "backend/backend_control.h"
#include "platform/text/json.h"
#include "support/fake_app.h"
#include "support/program_data_fixture.h"

namespace {

// Reads in binary mode so the bytes match what quit_overlay_script fills; a file that cannot be
// opened gives an empty string, which the template test rejects.
std::string overlay_source() {
  std::ifstream in(std::string(OMB_SOURCE_DIR) + "/backend/quit_overlay.js", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each search restarts one past the previous hit, so overlapping matches count: "aa" in "aaa" is
// found at 0 and 1, giving 2.
std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The order matters: filled puts TextSet::values[i] in place of kPlaceholders[i].
const char* const kPlaceholders[] = {"__TITRE__",       "__TEXTE__",  "__RESTER__", "__FERMER__",
                                     "__EN_COURS__",    "__PUCE1__",  "__PUCE2__",  "__ETAPE1__",
                                     "__ETAPE2__",      "__ETAPE3__", "__DIR__",    "__QUITTER__",
                                     "__URL_QUITTER__", "__ACCUEIL__"};

// Needs one value for each placeholder, otherwise filled reads past the end of values.
struct TextSet {
  std::vector<std::string> values;  // in placeholder order
};

const TextSet kFrench{{"Fermer Ombelune ?",
                       "Vos données sont enregistrées. La base de données sera arrêtée proprement "
                       "avant la fermeture.",
                       "Rester dans Ombelune", "Fermer Ombelune", "Fermeture en toute sécurité…",
                       "Tout est enregistré", "Arrêt sécurisé de la base",
                       "Enregistrement des dernières modifications", "Arrêt de la base de données",
                       "Fermeture de l’application", "ltr", "__ombelune_quitter__",
                       "https://quitter.ombelune.invalid/", "/dashboard/"}};
const TextSet kEnglish{
    {"Close Ombelune?",
     "Your data is saved. The database will be shut down cleanly before closing.",
     "Stay in Ombelune", "Close Ombelune", "Closing safely…", "Everything is saved",
     "Safe database shutdown", "Saving the latest changes", "Stopping the database",
     "Closing the application", "ltr", "__ombelune_quitter__", "https://quitter.ombelune.invalid/",
     "/dashboard/"}};
const TextSet kArabic{
    {"إغلاق Ombelune؟", "بياناتك محفوظة. ستتوقف قاعدة البيانات بشكل سليم قبل الإغلاق.",
     "البقاء في Ombelune", "إغلاق Ombelune", "جارٍ الإغلاق الآمن…", "كل شيء محفوظ",
     "إيقاف آمن لقاعدة البيانات", "حفظ آخر التغييرات", "إيقاف قاعدة البيانات", "إغلاق التطبيق",
     "rtl", "__ombelune_quitter__", "https://quitter.ombelune.invalid/", "/dashboard/"}};

// Replaces only the first match of each placeholder, which is enough since the template holds each
// one once; if a placeholder is missing, find returns npos and replace throws std::out_of_range.
std::string filled(const TextSet& set) {
  std::string script = overlay_source();
  for (std::size_t i = 0; i < std::size(kPlaceholders); ++i) {
    const std::string placeholder = kPlaceholders[i];
    script.replace(script.find(placeholder), placeholder.size(),
                   platform::json_string_literal(set.values[i]));
  }
  return script;
}

TEST(QuitOverlayTemplate, HoldsEachPlaceholderOnce) {
  const std::string source = overlay_source();
  ASSERT_FALSE(source.empty());
  for (const char* placeholder : kPlaceholders)
    EXPECT_EQ(occurrences(source, placeholder), 1u) << placeholder;
  // The eleven texts sit in the initializer of T, before any code.
  EXPECT_LT(source.find("__DIR__"), source.find("getElementById"));
}

TEST(QuitOverlayScript, FilledWithTheTextsOfTheLanguage) {
  // Only the exact lowercase tags "ar" and "en" choose their own texts; an empty, uppercase or
  // regional tag gets the French ones.
  const std::pair<const char*, const TextSet*> cases[] = {
      {"ar", &kArabic}, {"en", &kEnglish}, {"fr", &kFrench},
      {"", &kFrench},   {"AR", &kFrench},  {"en-US", &kFrench},
  };
  for (const auto& [language, set] : cases) {
    const std::string script = backend::quit_overlay_script(language);
    EXPECT_EQ(script, filled(*set)) << language;
    // Also catches any placeholder-shaped token left in the script that is not in kPlaceholders.
    EXPECT_FALSE(std::regex_search(script, std::regex("__[A-Z0-9_]+__"))) << language;
  }
  // The Arabic direction text appears as a JSON literal after the key dir.
  EXPECT_NE(backend::quit_overlay_script("ar").find("dir: \"rtl\""), std::string::npos);
}

// The page hook called as a safe close begins; the close then ends on a thread of its own.
const std::string kSafeCloseHook = "eval principale: window.fermeture && window.fermeture(\"\")";

class CloseRequest : public fake::ProgramDataFixture {
 protected:
  void TearDown() override {
    // A safe close started by a test ends on its own thread; let it finish first.
    if (app->log->count(kSafeCloseHook) > 0) app->log->wait_for("exit 0");
    fake::ProgramDataFixture::TearDown();
  }
  // Returns whether the handler kept the window open by setting prevent.
  bool close_request() {
    bool prevent = false;
    backend::on_main_window_event(app, main_window,
                                  {platform::WindowEvent::Kind::close_requested, &prevent});
    return prevent;
  }

  std::shared_ptr<fake::FakeApp> app = fake::FakeApp::create();
  std::shared_ptr<fake::FakeWindow> main_window = app->add_window("principale");
};

// A destroyed event carries no prevent flag, so the handler must leave the null pointer alone.
TEST_F(CloseRequest, OtherEventsDoNothing) {
  bool prevent = false;
  backend::on_main_window_event(app, main_window, {platform::WindowEvent::Kind::other, &prevent});
  backend::on_main_window_event(app, main_window,
                                {platform::WindowEvent::Kind::destroyed, nullptr});
  EXPECT_FALSE(prevent);
  EXPECT_TRUE(app->log->entries().empty());
}

TEST_F(CloseRequest, ShowsTheOverlayInTheFileLanguage) {
  // The file content is trimmed of its newline, and an unknown code such as "de" turns into the
  // empty language, which gives the French script.
  const std::pair<const char*, std::string> cases[] = {
      {"ar", "ar"}, {"en\n", "en"}, {"fr", "fr"}, {"", ""}, {"de", ""}};
  for (const auto& [content, language] : cases) {
    write_language_file(content);
    EXPECT_TRUE(close_request()) << content;
    EXPECT_EQ(app->log->entries().back(),
              "eval principale: " + backend::quit_overlay_script(language))
        << content;
  }
  // Showing the overlay only asks the user; it does not begin the quit.
  EXPECT_FALSE(backend::QUITTING.load());
}

// With QUITTING set, every close is prevented and nothing is evaluated or logged.
TEST_F(CloseRequest, SwallowedDuringAQuit) {
  backend::QUITTING.store(true);
  EXPECT_TRUE(close_request());
  EXPECT_TRUE(close_request());
  EXPECT_TRUE(app->log->entries().empty());
}

// If the overlay cannot be shown, the close is still prevented, but the safe close starts at once:
// the page hook runs once and the app exits with 0.
TEST_F(CloseRequest, FailedEvaluationClosesSafelyWithoutAsking) {
  main_window->eval_ok = false;
  EXPECT_TRUE(close_request());
  EXPECT_TRUE(backend::QUITTING.load());
  EXPECT_TRUE(app->log->wait_for("exit 0"));
  EXPECT_EQ(app->log->count(kSafeCloseHook), 1u);
}

TEST_F(CloseRequest, WindowThatCannotDrawRestartsTheProgramOnceAfterStoppingTheBackend) {
  const platform::WindowEvent failed{platform::WindowEvent::Kind::drawing_failed, nullptr};
  // Without a backend to stop first (its launch failed), the window only stays closable.
  backend::on_main_window_event(app, main_window, failed);
  EXPECT_FALSE(backend::QUITTING.load());
  EXPECT_TRUE(app->log->entries().empty());

  // A control with no child in it is enough for the restart path to go ahead; the second failure
  // adds nothing, so the log shows a single restart.
  app->manage(std::make_shared<backend::BackendControl>());
  backend::on_main_window_event(app, main_window, failed);
  backend::on_main_window_event(app, main_window, failed);
  EXPECT_TRUE(backend::QUITTING.load());
  EXPECT_TRUE(app->log->wait_for("restart"));
  EXPECT_TRUE(close_request());  // swallowed: no overlay during the restart
  EXPECT_EQ(app->log->entries(), std::vector<std::string>{"restart"});
}

}  // namespace
