/*
 * Tests shell::interface_language, which reads the language file written by the fixture, and
 * shell::language_file, which locates it. In these cases a language is named only when the file is
 * valid UTF-8 and at most 64 bytes long, and its content, once trimmed of Unicode white space, is
 * exactly "fr", "en" or "ar" in lower case. The file lives under PROGRAMDATA when that variable
 * holds valid UTF-8, and under /var/lib otherwise.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "shell/shell.h"
#include "support/program_data_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

using InterfaceLanguage = fake::ProgramDataFixture;

struct FileCase {
  const char* name;
  std::string content;
  std::string language;
};

TEST_F(InterfaceLanguage, FromTheFileContent) {
  // Trimming covers Unicode space separators and line breaks. A byte-order mark, a zero-width
  // space, a Mongolian vowel separator and NUL count as content, so those files name nothing.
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

TEST_F(InterfaceLanguage, FileLongerThanAWordNamesNoLanguage) {
  // The 64-byte bound applies to the whole file before trimming: 2 + 62 bytes pass, 65 bytes fail
  // wherever the white space sits.
  const FileCase cases[] = {
      {"64 bytes", "fr" + std::string(62, ' '), "fr"},
      {"65 bytes", "fr" + std::string(63, ' '), ""},
      {"65 bytes, white space first", std::string(63, '\n') + "ar", ""},
      {"a mebibyte of white space", "en" + std::string(1 << 20, ' '), ""},
  };
  for (const auto& c : cases) {
    write_language_file(c.content);
    EXPECT_EQ(shell::interface_language(), c.language) << c.name;
  }
}

TEST_F(InterfaceLanguage, EmptyWithoutAReadableFile) {
  EXPECT_EQ(shell::interface_language(), "");            // no folder at all
  // A folder at the file's path cannot be read as a file, so the result is empty.
  std::filesystem::create_directories(language_file());  // a folder under the file's name
  EXPECT_EQ(shell::interface_language(), "");
}

TEST(LanguageFile, MachineWideDefaultWithoutAUsableVariable) {
  struct Case {
    const char* name;
    std::optional<std::string> value;
    std::filesystem::path file;
  };
  // A PROGRAMDATA value that is not UTF-8 is treated as missing and falls back to the default
  // path.
  const Case cases[] = {
      {"missing", std::nullopt, "/var/lib/Ombelune/langue.txt"},
      {"not UTF-8", std::string("/tmp/\xFF"), "/var/lib/Ombelune/langue.txt"},
      {"set", std::string("/srv/data"), "/srv/data/Ombelune/langue.txt"},
  };
  for (const auto& c : cases) {
    fake::ScopedEnv env("PROGRAMDATA", c.value);
    EXPECT_EQ(shell::language_file(), c.file) << c.name;
  }
}

// Without PROGRAMDATA the language is the same from whatever folder the program started: each
// scratch folder holds a different language under the relative paths a default could take.
TEST(LanguageFile, DefaultDoesNotDependOnTheWorkingFolder) {
  const std::filesystem::path old_cwd = std::filesystem::current_path();
  std::vector<std::string> found;
  for (const char* language : {"ar", "en"}) {
    const test_support::TempFolder folder("omb-cwd");
    const std::filesystem::path& scratch = folder.path();
    // Each relative place a default might resolve to holds this round's language, so a default
    // depending on the working folder would read "ar" once and "en" the next time.
    for (const char* folder : {"C:\\ProgramData", "var/lib", "ProgramData"}) {
      std::filesystem::create_directories(scratch / folder / "Ombelune");
      std::ofstream(scratch / folder / "Ombelune" / "langue.txt") << language;
    }
    std::filesystem::current_path(scratch);
    {
      fake::ScopedEnv env("PROGRAMDATA", std::nullopt);
      found.push_back(shell::interface_language());
    }
    // The old working folder is restored before the scratch folder goes out of scope.
    std::filesystem::current_path(old_cwd);
  }
  EXPECT_EQ(found[0], found[1]);
}

}  // namespace
