/*
 * Checks two text helpers: preferred_ui_languages, which picks UI languages from the locale
 * environment, and split_utf16_language_list, which turns a buffer of UTF-16 units into UTF-8
 * names. The first test runs a table of cases. Each case gets its own LocaleEnv, which sets all
 * four variables before the call and restores the process's earlier values when that loop
 * iteration ends. The second test feeds unit buffers directly, with no environment involved.
 */
#include "platform/text/locale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/windows_data/language_list.h"

namespace {

using Names = std::vector<std::string>;

// Sets the four locale variables for one case and puts the old values back afterwards.
class LocaleEnv {
 public:
  // The order here is the order of each Case::env array and of saved_, so index i ties a variable
  // name to its saved value and its new value.
  static constexpr const char* kNames[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
  LocaleEnv() {
    for (int i = 0; i < 4; ++i) {
      const char* v = std::getenv(kNames[i]);
      // The value is copied at once, because a later setenv may invalidate the pointer getenv
      // returned. An unset variable stays nullopt, so the destructor unsets it rather than setting
      // it to an empty string.
      if (v) saved_[i] = v;
    }
  }
  ~LocaleEnv() {
    for (int i = 0; i < 4; ++i) apply(kNames[i], saved_[i]);
  }
  // All four variables are written on every call, so nothing from the surrounding environment
  // reaches a case.
  void set(const std::optional<std::string> (&values)[4]) {
    for (int i = 0; i < 4; ++i) apply(kNames[i], values[i]);
  }

 private:
  // An empty string is set, not unset, which is what lets the empty LANGUAGE case differ from an
  // unset one.
  static void apply(const char* name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  std::optional<std::string> saved_[4];
};

TEST(PreferredUiLanguages, FirstNonEmptyVariableDecides) {
  struct Case {
    const char* name;
    std::optional<std::string> env[4];  // LANGUAGE, LC_ALL, LC_MESSAGES, LANG
    Names expected;
  };
  const std::nullopt_t unset = std::nullopt;
  const Case cases[] = {
      {"nothing set", {unset, unset, unset, unset}, {}},
      {"LANG only", {unset, unset, unset, "fr_FR.UTF-8"}, {"fr_FR.UTF-8"}},
      {"LC_MESSAGES over LANG", {unset, unset, "ar_DZ.UTF-8", "fr_FR.UTF-8"}, {"ar_DZ.UTF-8"}},
      {"LC_ALL over LC_MESSAGES", {unset, "de_DE", "ar_DZ", "fr_FR"}, {"de_DE"}},
      {"LANGUAGE list in order", {"fr_CA:fr:en", "de_DE", unset, "ar"}, {"fr_CA", "fr", "en"}},
      {"empty LANGUAGE skipped", {"", unset, unset, "ar_SA.UTF-8"}, {"ar_SA.UTF-8"}},
      {"empty pieces dropped", {":fr::en:", unset, unset, unset}, {"fr", "en"}},
      {"LANGUAGE honoured under C", {"fr", "C", unset, unset}, {"fr"}},
      {"C means no language", {unset, "C", unset, "fr_FR.UTF-8"}, {}},
      {"C.UTF-8 means no language", {unset, unset, unset, "C.UTF-8"}, {}},
      {"POSIX means no language", {unset, unset, unset, "POSIX"}, {}},
      {"C inside a list dropped", {"C:ar", unset, unset, unset}, {"ar"}},
      {"a name starting with C kept", {"ca_ES", unset, unset, unset}, {"ca_ES"}},
  };
  for (const auto& c : cases) {
    LocaleEnv env;
    env.set(c.env);
    EXPECT_EQ(platform::preferred_ui_languages(), c.expected) << c.name;
  }
}

TEST(SplitUtf16LanguageList, SplitsConvertsAndDropsBadPieces) {
  using Units = std::vector<std::uint16_t>;
  // The whole literal, NUL units included, without the one the compiler adds.
  auto units = [](const auto& literal) {
    // For example u"ar-DZ" holds six units with its terminator; the range keeps five, so that case
    // really has no final NUL.
    return Units(std::begin(literal), std::end(literal) - 1);
  };
  struct Case {
    const char* name;
    Units in;
    Names expected;
  };
  const Case cases[] = {
      {"empty buffer", {}, {}},
      {"only the final NUL", {0}, {}},
      {"two names", units(u"fr-FR\0en-US\0\0"), {"fr-FR", "en-US"}},
      {"no terminating NUL", units(u"ar-DZ"), {"ar-DZ"}},
      {"empty pieces dropped", units(u"\0\0fr\0\0en\0"), {"fr", "en"}},
      {"non-ASCII converted", units(u"é\u0639\0"), {"\xc3\xa9\xd8\xb9"}},
      {"surrogate pair converted", units(u"x\U0001F600\0"), {"x\xf0\x9f\x98\x80"}},
      {"lone high surrogate dropped",
       Units{0xD800, 'f', 0, 'a', 'r', '-', 'S', 'A', 0, 0},
       {"ar-SA"}},
      {"high surrogate at the end dropped", Units{'f', 'r', 0xD83D, 0, 'e', 'n', 0}, {"en"}},
      {"lone low surrogate dropped", Units{0xDC00, 0, 'd', 'e', 0}, {"de"}},
      {"reversed pair dropped", Units{0xDE00, 0xD83D, 0, 'f', 'r', 0}, {"fr"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::split_utf16_language_list(c.in), c.expected) << c.name;
  }
}

}  // namespace
