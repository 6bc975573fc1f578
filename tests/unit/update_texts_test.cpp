#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/locale.h"
#include "program_data_fixture.h"
#include "updates/updates.h"

namespace {

using updates::UpdateTexts;

struct LengthRow {
  const char* field;
  std::string_view UpdateTexts::*member;
  std::size_t french, english, arabic;
};

// UTF-8 byte lengths, line feeds included: a check of every character of the three tables.
const LengthRow kLengths[] = {
    {"title", &UpdateTexts::title, 31, 23, 27},
    {"update_available", &UpdateTexts::update_available, 137, 100, 172},
    {"install", &UpdateTexts::install, 9, 7, 10},
    {"later", &UpdateTexts::later, 9, 5, 12},
    {"backup_failed", &UpdateTexts::backup_failed, 115, 81, 115},
    {"install_failed", &UpdateTexts::install_failed, 68, 60, 81},
    {"download", &UpdateTexts::download, 16, 8, 14},
    {"download_failed", &UpdateTexts::download_failed, 31, 20, 22},
    {"file_saved", &UpdateTexts::file_saved, 25, 15, 27},
    {"open_file", &UpdateTexts::open_file, 17, 13, 17},
    {"close", &UpdateTexts::close, 6, 5, 10},
    {"file_update_verified", &UpdateTexts::file_update_verified, 132, 107, 180},
    {"backing_up", &UpdateTexts::backing_up, 35, 31, 70},
    {"downloading", &UpdateTexts::downloading, 39, 22, 29},
    {"installing", &UpdateTexts::installing, 59, 47, 71},
};

TEST(UpdateTextTables, EveryTextHasItsExactLength) {
  for (const auto& row : kLengths) {
    EXPECT_EQ((updates::french_texts().*row.member).size(), row.french) << row.field;
    EXPECT_EQ((updates::english_texts().*row.member).size(), row.english) << row.field;
    EXPECT_EQ((updates::arabic_texts().*row.member).size(), row.arabic) << row.field;
  }
}

std::size_t occurrences(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(UpdateTextTables, PlaceholdersStandWhereTheirUsersReplaceThem) {
  for (const UpdateTexts* t :
       {&updates::french_texts(), &updates::english_texts(), &updates::arabic_texts()}) {
    EXPECT_EQ(occurrences(t->update_available, "{v}"), 1u);
    EXPECT_EQ(occurrences(t->update_available, "{a}"), 1u);
    EXPECT_EQ(occurrences(t->downloading, "{v}"), 1u);
    // The saved path stands alone on the second line.
    const auto line_feed = t->file_saved.find('\n');
    ASSERT_NE(line_feed, std::string_view::npos);
    EXPECT_EQ(t->file_saved.substr(line_feed), "\n{f}");
    EXPECT_EQ(t->file_saved.find('\r'), std::string_view::npos);
    for (const auto& row : kLengths) {
      const std::string_view text = t->*row.member;
      const std::size_t expected =
          row.member == &UpdateTexts::update_available                                        ? 2
          : row.member == &UpdateTexts::downloading || row.member == &UpdateTexts::file_saved ? 1
                                                                                              : 0;
      EXPECT_EQ(occurrences(text, "{"), expected) << row.field;
    }
  }
}

TEST(UpdateTextTables, RecordsAreWholeTables) {
  EXPECT_EQ(updates::french_texts().install, "Installer");
  EXPECT_EQ(updates::french_texts().later, "Plus tard");
  EXPECT_EQ(updates::english_texts().install, "Install");
  EXPECT_EQ(updates::arabic_texts().install, "تثبيت");
}

enum class Table { french, english, arabic };

Table table_of(const UpdateTexts& t) {
  if (t.title == updates::french_texts().title) return Table::french;
  if (t.title == updates::arabic_texts().title) return Table::arabic;
  EXPECT_EQ(t.title, updates::english_texts().title);
  return Table::english;
}

struct ChoiceCase {
  std::vector<std::string> languages;
  Table table;
};

TEST(UpdateTextsFor, FirstTwoLettersOfTheFirstName) {
  const ChoiceCase cases[] = {
      {{"fr-FR"}, Table::french},   {{"fr-CA"}, Table::french},
      {{"fr"}, Table::french},      {{"FR-fr"}, Table::french},
      {{"frr-DE"}, Table::french},  {{"fr_FR.UTF-8"}, Table::french},
      {{"ar-DZ"}, Table::arabic},   {{"AR-sa"}, Table::arabic},
      {{"arn-CL"}, Table::arabic},  {{"en-US", "fr-FR"}, Table::english},
      {{"de-DE"}, Table::english},  {{"f", "fr-FR"}, Table::english},
      {{"", "ar"}, Table::english}, {{}, Table::english},
  };
  for (const auto& c : cases) {
    const std::string name = c.languages.empty() ? "(none)" : c.languages.front();
    EXPECT_EQ(table_of(updates::update_texts_for(c.languages)), c.table) << name;
  }
}

TEST(UpdateTextsFor, WindowsListSkipsNamesThatAreNotUtf16) {
  auto units = [](std::u16string_view text) {
    return std::vector<std::uint16_t>(text.begin(), text.end());
  };
  // An unpaired surrogate in the first name: the second name takes its place.
  std::vector<std::uint16_t> list = units(u"fr-");
  list.push_back(0xD800);
  for (std::uint16_t u : units(std::u16string_view(u"\0ar-SA\0\0", 8))) list.push_back(u);
  EXPECT_EQ(table_of(updates::update_texts_for(platform::split_utf16_language_list(list))),
            Table::arabic);
  EXPECT_EQ(table_of(updates::update_texts_for(platform::split_utf16_language_list(
                units(std::u16string_view(u"de-DE\0fr-FR\0\0", 13))))),
            Table::english);
  EXPECT_EQ(table_of(updates::update_texts_for(platform::split_utf16_language_list({}))),
            Table::english);
}

TEST(UpdateTexts, FollowTheUserLanguageAtEachCall) {
  fake::ScopedEnv all("LC_ALL", std::nullopt);
  fake::ScopedEnv messages("LC_MESSAGES", std::nullopt);
  fake::ScopedEnv lang("LANG", std::nullopt);
  {
    fake::ScopedEnv language("LANGUAGE", "ar_DZ.UTF-8:fr_FR");
    EXPECT_EQ(table_of(updates::update_texts()), Table::arabic);
  }
  {
    fake::ScopedEnv language("LANGUAGE", "fr_FR.UTF-8");
    EXPECT_EQ(table_of(updates::update_texts()), Table::french);
  }
  {
    fake::ScopedEnv language("LANGUAGE", "C");
    EXPECT_EQ(table_of(updates::update_texts()), Table::english);
  }
}

}  // namespace
