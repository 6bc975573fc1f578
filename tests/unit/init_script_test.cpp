// The desktop init script's language; what the script does in a page is tested in a real view
// (tests/webkit/init_script_test.cpp).
#include <gtest/gtest.h>

#include <string>

#include "shell/shell.h"
#include "support/program_data_fixture.h"

namespace {

// The value the script gives the global's `langue`.
std::string language_in(const std::string& script) {
  const std::string key = "langue: \"";
  const auto start = script.find(key);
  if (start == std::string::npos) return "<none>";
  const auto end = script.find('"', start + key.size());
  return script.substr(start + key.size(), end - start - key.size());
}

using DesktopInitScript = fake::ProgramDataFixture;

TEST_F(DesktopInitScript, CarriesTheLanguageOfTheFile) {
  for (std::string language : {"fr", "en", "ar"}) {
    write_language_file(" " + language + "\r\n");
    EXPECT_EQ(language_in(shell::desktop_init_script()), language);
  }
}

TEST_F(DesktopInitScript, EmptyLanguageWhenNoneIsSet) {
  EXPECT_EQ(language_in(shell::desktop_init_script()), "");
  write_language_file("deutsch");
  EXPECT_EQ(language_in(shell::desktop_init_script()), "");
}

TEST_F(DesktopInitScript, ReadsTheFileAtEveryCall) {
  write_language_file("fr");
  const std::string before = shell::desktop_init_script();
  write_language_file("ar");
  EXPECT_EQ(language_in(before), "fr");
  EXPECT_EQ(language_in(shell::desktop_init_script()), "ar");
}

}  // namespace
