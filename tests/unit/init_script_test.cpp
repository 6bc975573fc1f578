#include <gtest/gtest.h>

#include <string>

#include "program_data_fixture.h"
#include "shell/shell.h"

namespace {

const std::string kHead = "window.__OMBELUNE_DESKTOP__ = Object.freeze({ version: ";
const std::string kMiddle = ", edition: 'locale', plateforme: 'windows', langue: ";
const std::string kTail =
    " });document.addEventListener('DOMContentLoaded', function () { "
    "document.documentElement.classList.add('app-windows'); });(function () { var fermer = "
    "window.close.bind(window); window.close = function () {if (window.opener) { return fermer(); "
    "}if (history.length > 1) { history.back(); } else { location.href = '/dashboard/'; } }; })();";

std::string expected_script(const std::string& language) {
  return kHead + "\"1.4.16\"" + kMiddle + "\"" + language + "\"" + kTail;
}

TEST(DesktopInitScriptPieces, HaveTheirExactLengths) {
  // Guards the transcription the tests below compare against.
  EXPECT_EQ(kHead.size(), 55u);
  EXPECT_EQ(kMiddle.size(), 52u);
  EXPECT_EQ(kTail.size(), 336u);
}

using DesktopInitScript = fake::ProgramDataFixture;

TEST_F(DesktopInitScript, CarriesTheLanguageOfTheFile) {
  for (std::string language : {"fr", "en", "ar"}) {
    write_language_file(" " + language + "\r\n");
    EXPECT_EQ(shell::desktop_init_script(), expected_script(language)) << language;
  }
}

TEST_F(DesktopInitScript, EmptyLanguageWhenNoneIsSet) {
  EXPECT_EQ(shell::desktop_init_script(), expected_script(""));
  write_language_file("deutsch");
  const std::string script = shell::desktop_init_script();
  EXPECT_EQ(script, expected_script(""));
  EXPECT_NE(script.find("langue: \"\" })"), std::string::npos);
}

TEST_F(DesktopInitScript, ReadsTheFileAtEveryCall) {
  write_language_file("fr");
  const std::string before = shell::desktop_init_script();
  write_language_file("ar");
  EXPECT_EQ(before, expected_script("fr"));
  EXPECT_EQ(shell::desktop_init_script(), expected_script("ar"));
}

}  // namespace
