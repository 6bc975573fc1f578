/*
 * Checks the update dialog's three text tables (French, English, Arabic) and how one of them is
 * chosen. Each row of kTexts names a field once, and the tests apply it to every table through a
 * pointer to member. The exact texts are backed by their UTF-8 byte lengths and by rules on where
 * the placeholders stand. The last tests choose a table from a list of language names, from a
 * Windows UTF-16 list, and from the environment variables read at each call to update_texts().
 */
#include "updates/update_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/windows_data/language_list.h"
#include "support/program_data_fixture.h"

namespace {

using updates::UpdateTexts;

// `member` points at one string_view field of UpdateTexts, so `table.*member` reads that field
// from whichever table is given; `field` is only the name printed when an expectation fails.
struct TextRow {
  const char* field;
  std::string_view UpdateTexts::*member;
  std::string_view french, english, arabic;
};

// The three tables, character for character.
// A text a line, as a translator reads them.
// clang-format off
const TextRow kTexts[] = {
    {"title", &UpdateTexts::title,
     "Mise à jour d'Ombelune Desktop",
     "Ombelune Desktop update",
     "تحديث Ombelune Desktop"},
    {"update_available", &UpdateTexts::update_available,
     "La version {v} est disponible (vous avez la {a}). Une sauvegarde est faite d'abord, puis l'application redémarre. Installer maintenant ?",
     "Version {v} is available (you have {a}). A backup is made first, then the app restarts. Install now?",
     "الإصدار {v} متاح (لديك {a}). سيتم إنشاء نسخة احتياطية ثم إعادة تشغيل التطبيق. هل تريد التثبيت الآن؟"},
    {"install", &UpdateTexts::install,
     "Installer",
     "Install",
     "تثبيت"},
    {"later", &UpdateTexts::later,
     "Plus tard",
     "Later",
     "لاحقًا"},
    {"backup_failed", &UpdateTexts::backup_failed,
     "La sauvegarde préalable a échoué : la mise à jour n'a pas été installée. Vos données ne sont pas touchées.",
     "The prior backup failed: the update was not installed. Your data is not affected.",
     "تعذّرت النسخة الاحتياطية: لم يُثبَّت التحديث. بياناتك لم تتأثر."},
    {"install_failed", &UpdateTexts::install_failed,
     "La mise à jour n'a pas pu être installée. Nouvel essai plus tard.",
     "The update could not be installed. It will be retried later.",
     "تعذّر تثبيت التحديث. ستُعاد المحاولة لاحقًا."},
    {"download", &UpdateTexts::download,
     "Téléchargement",
     "Download",
     "التنزيل"},
    {"download_failed", &UpdateTexts::download_failed,
     "Le téléchargement a échoué.",
     "The download failed.",
     "فشل التنزيل."},
    {"file_saved", &UpdateTexts::file_saved,
     "Fichier enregistré :\n{f}",
     "File saved:\n{f}",
     "تم حفظ الملف:\n{f}"},
    {"open_file", &UpdateTexts::open_file,
     "Ouvrir le fichier",
     "Open the file",
     "فتح الملف"},
    {"close", &UpdateTexts::close,
     "Fermer",
     "Close",
     "إغلاق"},
    {"file_update_verified", &UpdateTexts::file_update_verified,
     "Mise à jour vérifiée (signature Ombelune). Une sauvegarde est faite d'abord, puis Ombelune se ferme pour l'installer. Continuer ?",
     "Update verified (Ombelune signature). A backup is made first, then Ombelune closes to install it. Continue?",
     "تم التحقق من التحديث (توقيع Ombelune). سيتم إنشاء نسخة احتياطية ثم إغلاق Ombelune لتثبيته. هل تريد المتابعة؟"},
    {"backing_up", &UpdateTexts::backing_up,
     "Sauvegarde avant la mise à jour…",
     "Backing up before the update…",
     "جارٍ إنشاء نسخة احتياطية قبل التحديث…"},
    {"downloading", &UpdateTexts::downloading,
     "Téléchargement de la mise à jour {v}",
     "Downloading update {v}",
     "تنزيل التحديث {v}"},
    {"installing", &UpdateTexts::installing,
     "Installation de la mise à jour… Ombelune va redémarrer.",
     "Installing the update… Ombelune will restart.",
     "جارٍ تثبيت التحديث… سيُعاد تشغيل Ombelune."},
};
// clang-format on

TEST(UpdateTextTables, EveryTextIsExact) {
  // Each row is checked against all three tables, so a text changed in one language and not in the
  // others fails on its own line, named by `field`.
  for (const auto& row : kTexts) {
    EXPECT_EQ(updates::french_texts().*row.member, row.french) << row.field;
    EXPECT_EQ(updates::english_texts().*row.member, row.english) << row.field;
    EXPECT_EQ(updates::arabic_texts().*row.member, row.arabic) << row.field;
  }
}

// UTF-8 byte lengths, line feeds included: a second reading of the table above, which catches a
// character lost or changed in copying it.
TEST(UpdateTextTables, ExpectedTextsHaveTheirKnownLengths) {
  // Rows follow the order of kTexts, with columns French, English and Arabic. For example, the
  // close row is {6, 5, 10]: "Fermer" and "Close" are one byte a letter, while the five Arabic
  // letters of "إغلاق" take two bytes each.
  const std::size_t lengths[][3] = {
      {31, 23, 27}, {137, 100, 172}, {9, 7, 10},   {9, 5, 12},   {115, 81, 115},
      {68, 60, 81}, {16, 8, 14},     {31, 20, 22}, {25, 15, 27}, {17, 13, 17},
      {6, 5, 10},   {132, 107, 180}, {35, 31, 70}, {39, 22, 29}, {59, 47, 71},
  };
  // Stops the test before the loop reads past `lengths` when a row is added to kTexts without its
  // lengths.
  ASSERT_EQ(std::size(lengths), std::size(kTexts));
  for (std::size_t i = 0; i < std::size(kTexts); ++i) {
    EXPECT_EQ(kTexts[i].french.size(), lengths[i][0]) << kTexts[i].field;
    EXPECT_EQ(kTexts[i].english.size(), lengths[i][1]) << kTexts[i].field;
    EXPECT_EQ(kTexts[i].arabic.size(), lengths[i][2]) << kTexts[i].field;
  }
}

// Searches again one past each match's start, so overlapping matches count: "{f}{f}" holds "{f}"
// twice, and "{{{" holds "{{" twice.
std::size_t occurrences(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(UpdateTextTables, PlaceholdersStandWhereTheirUsersReplaceThem) {
  for (const UpdateTexts* t :
       {&updates::french_texts(), &updates::english_texts(), &updates::arabic_texts()}) {
    // Each placeholder must appear exactly once, since a single replacement of {v} or {a} would
    // leave a second copy unfilled.
    EXPECT_EQ(occurrences(t->update_available, "{v}"), 1u);
    EXPECT_EQ(occurrences(t->update_available, "{a}"), 1u);
    EXPECT_EQ(occurrences(t->downloading, "{v}"), 1u);
    // The saved path stands alone on the second line.
    const auto line_feed = t->file_saved.find('\n');
    ASSERT_NE(line_feed, std::string_view::npos);
    // Everything from the first line feed to the end must be exactly "\n{f}", so nothing can
    // follow the filled-in path.
    EXPECT_EQ(t->file_saved.substr(line_feed), "\n{f}");
    EXPECT_EQ(t->file_saved.find('\r'), std::string_view::npos);
    for (const auto& row : kTexts) {
      const std::string_view text = t->*row.member;
      // The number of '{' allowed in each field: 2 for update_available ({v} and {a}), 1 for
      // downloading and file_saved, and 0 elsewhere, so a stray brace or placeholder in any other
      // text fails.
      const std::size_t expected =
          row.member == &UpdateTexts::update_available                                        ? 2
          : row.member == &UpdateTexts::downloading || row.member == &UpdateTexts::file_saved ? 1
                                                                                              : 0;
      EXPECT_EQ(occurrences(text, "{"), expected) << row.field;
    }
  }
}

enum class Table { french, english, arabic };

// Tells the tables apart by their titles, which differ in all three. Any title matching neither
// French nor Arabic is reported as English, and the EXPECT_EQ then fails the test if it is not the
// English title either.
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

// Only the first name counts, and the comparison ignores case. "frr-DE" gives French because only
// two letters are read, "f" is too short and gives English even with "fr-FR" after it, and an
// empty first name or an empty list also gives English.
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
  // 0xD800 is a high surrogate, and the next unit is a NUL rather than a low surrogate, so "fr-"
  // plus this unit is not valid UTF-16. The test expects that name to be dropped and "ar-SA" to
  // become the first.
  list.push_back(0xD800);
  for (std::uint16_t u : units(std::u16string_view(u"\0ar-SA\0\0", 8))) list.push_back(u);
  EXPECT_EQ(table_of(updates::update_texts_for(platform::split_utf16_language_list(list))),
            Table::arabic);
  // The list is NUL-separated and ends with a double NUL, so the count 13 keeps the embedded NULs.
  // "de-DE" comes first, so the result is English even though "fr-FR" follows.
  EXPECT_EQ(table_of(updates::update_texts_for(platform::split_utf16_language_list(
                units(std::u16string_view(u"de-DE\0fr-FR\0\0", 13))))),
            Table::english);
  EXPECT_EQ(table_of(updates::update_texts_for(platform::split_utf16_language_list({}))),
            Table::english);
}

TEST(UpdateTexts, FollowTheUserLanguageAtEachCall) {
  // Clears the other locale variables so that only LANGUAGE decides. Each ScopedEnv restores the
  // earlier value when its block or the test ends.
  fake::ScopedEnv all("LC_ALL", std::nullopt);
  fake::ScopedEnv messages("LC_MESSAGES", std::nullopt);
  fake::ScopedEnv lang("LANG", std::nullopt);
  {
    // LANGUAGE is a colon-separated list, and its first entry "ar_DZ.UTF-8" gives Arabic. The next
    // blocks change the variable between calls and expect a different table each time.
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
