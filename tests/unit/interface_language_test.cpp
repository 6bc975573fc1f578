#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "program_data_fixture.h"
#include "shell/shell.h"

namespace {

using InterfaceLanguage = fake::ProgramDataFixture;

struct FileCase {
  const char* name;
  std::string content;
  std::string language;
};

TEST_F(InterfaceLanguage, FromTheFileContent) {
  const FileCase cases[] = {
      {"fr", "fr", "fr"},
      {"en", "en", "en"},
      {"ar", "ar", "ar"},
      {"CR LF after", "en\r\n", "en"},
      {"spaces and tabs around", " \t en\t  ", "en"},
      {"vertical tab and form feed", "\v\far\f", "ar"},
      {"no-break and ideographic spaces", "\u00a0fr\u3000", "fr"},
      {"next line, line and paragraph separators", "\u0085\u2028ar\u2029", "ar"},
      {"narrow no-break, math space, ogham, en quad to hair space",
       "\u202f\u205f\u1680\u2000en\u200a", "en"},
      {"upper case", "EN", ""},
      {"mixed case", "Fr", ""},
      {"regional form", "fr-FR", ""},
      {"whole word", "français", ""},
      {"two words", "fr en", ""},
      {"empty", "", ""},
      {"white space only", " \n", ""},
      {"byte-order mark",
       "\xEF\xBB\xBF"
       "fr",
       ""},
      {"zero-width space is not white space", "\u200bfr", ""},
      {"Mongolian vowel separator is not white space", "fr\u180e", ""},
      {"NUL after", std::string("fr\0", 3), ""},
      {"not UTF-8", "fr\xFF", ""},
      {"encoded surrogate", "fr\xED\xA0\x80", ""},
  };
  for (const auto& c : cases) {
    write_language_file(c.content);
    EXPECT_EQ(shell::interface_language(), c.language) << c.name;
  }
}

TEST_F(InterfaceLanguage, EmptyWithoutAReadableFile) {
  EXPECT_EQ(shell::interface_language(), "");            // no folder at all
  std::filesystem::create_directories(language_file());  // a folder under the file's name
  EXPECT_EQ(shell::interface_language(), "");
}

// Missing or unusable PROGRAMDATA: the Windows default folder, which on this system is a
// relative path; the test runs from a scratch working folder that holds it.
class InterfaceLanguageDefaultFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "omb-cwd-XXXXXX");
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    scratch_ = pattern;
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(scratch_);
    std::filesystem::create_directories(scratch_ / "C:\\ProgramData" / "Ombelune");
    std::ofstream(scratch_ / "C:\\ProgramData" / "Ombelune" / "langue.txt") << "ar\n";
  }
  void TearDown() override {
    std::filesystem::current_path(old_cwd_);
    std::filesystem::remove_all(scratch_);
  }
  std::filesystem::path scratch_, old_cwd_;
};

TEST_F(InterfaceLanguageDefaultFolder, UsedWhenTheVariableIsMissingOrNotUnicode) {
  {
    fake::ScopedEnv env("PROGRAMDATA", std::nullopt);
    EXPECT_EQ(shell::interface_language(), "ar");
  }
  {
    fake::ScopedEnv env("PROGRAMDATA", std::string("/tmp/\xFF"));
    EXPECT_EQ(shell::interface_language(), "ar");
  }
  {
    // A value that is present is used as it is.
    fake::ScopedEnv env("PROGRAMDATA", std::string("/nonexistent"));
    EXPECT_EQ(shell::interface_language(), "");
  }
}

}  // namespace
