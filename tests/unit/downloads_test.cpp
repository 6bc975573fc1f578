/*
 * Tests shell::on_download with a fake app whose log records dialogs, file openings and handled
 * answers. fake_dialogs.answer queues the replies the dialogs will get. ScopedLanguage pins the
 * locale variables, so the dialog texts are predictable. Answers can be logged after on_download
 * returns, so the tests wait for the "answered dialog" entries before they compare the log.
 */
#include <gtest/gtest.h>

#include <string>

#include "shell/shell.h"
#include "support/fake_app.h"
#include "support/program_data_fixture.h"

namespace {

using platform::DownloadEvent;

// The dialog texts follow the user's interface language; every variable GLib reads is pinned.
struct ScopedLanguage {
  // All four variables get the same value, so whichever one takes precedence gives the same
  // language.
  explicit ScopedLanguage(const std::string& name)
      : language("LANGUAGE", name),
        all("LC_ALL", name),
        messages("LC_MESSAGES", name),
        lang("LANG", name) {}
  fake::ScopedEnv language, all, messages, lang;
};

class Downloads : public ::testing::Test {
 protected:
  // Builds a finished event with a fixed URL and returns on_download's result, which every test
  // expects to be true.
  bool finished(std::optional<std::filesystem::path> path, bool success) {
    DownloadEvent event{DownloadEvent::Kind::finished, "http://127.0.0.1:8765/f", std::move(path),
                        success};
    return shell::on_download(*window, event);
  }
  // Waits until `n` dialogs have had their answer handled.
  void wait_answers(std::size_t n) {
    patience::wait_until([&] { return app->log->count("answered dialog") >= n; });
    // Asserts the exact count after waiting, so an extra answer that was not expected also fails.
    ASSERT_EQ(app->log->count("answered dialog"), n);
  }

  // Declared before `app`, so members are initialised in this order and the language is pinned
  // before the app and window exist.
  ScopedLanguage french{"fr_FR.UTF-8"};
  std::shared_ptr<fake::FakeApp> app = fake::FakeApp::create();
  std::shared_ptr<fake::FakeWindow> window = app->add_window("principale");
};

TEST_F(Downloads, StartIsAllowedAndLeftAsTheEngineChose) {
  DownloadEvent event{DownloadEvent::Kind::started, "http://127.0.0.1/f.pdf",
                      std::filesystem::path("/home/u/Téléchargements/f.pdf"), false};
  EXPECT_TRUE(shell::on_download(*window, event));
  // A started event is accepted without changes: the path stays as the engine set it, and nothing
  // is logged.
  EXPECT_EQ(event.path, std::filesystem::path("/home/u/Téléchargements/f.pdf"));
  EXPECT_TRUE(app->log->entries().empty());
}

TEST_F(Downloads, SavedFileOffersToOpenIt) {
  // true picks "Ouvrir le fichier", which produces the open-path entry.
  app->fake_dialogs.answer({true});
  EXPECT_TRUE(finished("/home/u/Téléchargements/facture.pdf", true));
  wait_answers(1);
  EXPECT_EQ(app->log->entries(),
            (std::vector<std::string>{
                "dialog info [Téléchargement] Fichier enregistré :\n/home/u/Téléchargements/"
                "facture.pdf {Ouvrir le fichier|Fermer}",
                "open-path /home/u/Téléchargements/facture.pdf", "answered dialog"}));
}

TEST_F(Downloads, ClosingTheDialogLeavesTheFileAlone) {
  app->fake_dialogs.answer({false});
  EXPECT_TRUE(finished("/tmp/facture.pdf", true));
  wait_answers(1);
  EXPECT_EQ(app->log->count("open-path"), 0u);
}

TEST_F(Downloads, PathIsSubstitutedOnceAndOpenedAsGiven) {
  app->fake_dialogs.answer({true, true});
  EXPECT_TRUE(finished("/tmp/a{f}b.pdf", true));
  // \xE9 is not valid UTF-8, so the dialog shows U+FFFD in its place while open-path keeps the raw
  // bytes. "{f}" in the first path must appear literally, not be taken as a placeholder.
  EXPECT_TRUE(finished(std::filesystem::path("/tmp/r\xE9sum\xE9.pdf"), true));  // Latin-1 name
  wait_answers(2);
  EXPECT_EQ(app->log->count("dialog info [Téléchargement] Fichier enregistré :\n/tmp/a{f}b.pdf {"),
            1u);
  EXPECT_EQ(app->log->count(
                "dialog info [Téléchargement] Fichier enregistré :\n/tmp/r\uFFFDsum\uFFFD.pdf {"),
            1u);
  // The file itself is opened under its real name.
  EXPECT_EQ(app->log->count("open-path /tmp/r\xE9sum\xE9.pdf"), 1u);
}

TEST_F(Downloads, SuccessWithoutPathShowsNothing) {
  // A success with no path logs nothing: no dialog and no waiting.
  EXPECT_TRUE(finished(std::nullopt, true));
  EXPECT_TRUE(app->log->entries().empty());
}

TEST_F(Downloads, FailureShowsAWarning) {
  app->fake_dialogs.answer({true});
  EXPECT_TRUE(finished("/tmp/partiel.pdf", false));
  wait_answers(1);
  EXPECT_EQ(app->log->entries(),
            (std::vector<std::string>{"dialog warning [Téléchargement] Le téléchargement a échoué.",
                                      "answered dialog"}));
}

// Each finished event reads the environment at that moment, so three languages give three
// different texts.
TEST_F(Downloads, TextsChosenAfreshForEachDownload) {
  EXPECT_TRUE(finished("/tmp/a.pdf", false));
  {
    ScopedLanguage english("en_US.UTF-8");
    EXPECT_TRUE(finished("/tmp/b.pdf", true));
  }
  {
    ScopedLanguage arabic("ar_DZ.UTF-8");
    EXPECT_TRUE(finished("/tmp/c.pdf", false));
  }
  wait_answers(3);
  EXPECT_EQ(app->log->count("dialog warning [Téléchargement] Le téléchargement a échoué."), 1u);
  EXPECT_EQ(app->log->count("dialog info [Download] File saved:\n/tmp/b.pdf {Open the file|Close}"),
            1u);
  EXPECT_EQ(app->log->count("dialog warning [التنزيل] فشل التنزيل."), 1u);
}

class DownloadsWithLanguageFile : public fake::ProgramDataFixture {};

TEST_F(DownloadsWithLanguageFile, DoesNotChooseTheTexts) {
  // The language file says "ar", yet the dialog follows the environment's French: download texts
  // do not come from that file.
  write_language_file("ar");
  ScopedLanguage french("fr_FR.UTF-8");
  auto app = fake::FakeApp::create();
  auto window = app->add_window("principale");
  // A failure with no path still gets its warning.
  DownloadEvent event{DownloadEvent::Kind::finished, "http://127.0.0.1/f", std::nullopt, false};
  EXPECT_TRUE(shell::on_download(*window, event));
  EXPECT_TRUE(app->log->wait_for("answered dialog"));
  EXPECT_EQ(app->log->count("dialog warning [Téléchargement]"), 1u);
}

}  // namespace
