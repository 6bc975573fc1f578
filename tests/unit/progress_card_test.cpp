/*
 * Tests updates::progress_card_script, which builds one line of JavaScript: a fixed function of t,
 * p and d, called with a title, a percent and a detail. It also tests show_update_progress and
 * hide_update_progress, which evaluate a card script and a removal script only in the fake app's
 * window "principale". The quoting cases pin how each text becomes a string literal, and the
 * percent cases pin how a double is written.
 */
#include "updates/progress_card.h"

#include <gtest/gtest.h>

#include <string>

#include "support/fake_app.h"

namespace {

// The arguments part of the script: what follows the fixed card function.
std::string arguments_of(const std::string& script) {
  // rfind takes the last "})(", where the call begins, and substr(at + 2) keeps everything from
  // its "(". So …})("t",0,"d"); gives ("t",0,"d");, and with no match the empty result fails every
  // comparison.
  const auto at = script.rfind("})(");
  if (at == std::string::npos) return "";
  return script.substr(at + 2);
}

struct QuotedCase {
  const char* name;
  std::string text;
  std::string quoted;
};

TEST(ProgressCardScript, TextsAreQuotedStrings) {
  const QuotedCase cases[] = {
      {"plain", "Sauvegarde avant la mise à jour…", "\"Sauvegarde avant la mise à jour…\""},
      {"empty", "", "\"\""},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"single quote unchanged", "l'app", "\"l'app\""},
      {"tab, CR, LF", "\t\r\n", "\"\\t\\r\\n\""},
      {"NUL", std::string("a\0b", 3), "\"a\\0b\""},
      {"NUL before a digit is not an octal escape",
       std::string("\0"
                   "1",
                   2),
       "\"\\u{0}1\""},
      {"other controls", "\x01\x1b\x7f", "\"\\u{1}\\u{1b}\\u{7f}\""},
      {"C1 control", "\u0085", "\"\\u{85}\""},
      {"no-break space", "12\u00a0Mo", "\"12\\u{a0}Mo\""},
      {"format character", "a\u200bb", "\"a\\u{200b}b\""},
      {"line separator", "\u2028", "\"\\u{2028}\""},
      {"private use", "\ue000", "\"\\u{e000}\""},
      {"unassigned", "\U0010FFFF", "\"\\u{10ffff}\""},
      {"combining marks", "e\u0301 \u064d\u0651", "\"e\\u{301} \\u{64d}\\u{651}\""},
      {"printable non-ASCII unchanged", "é · … مرحبا 😀", "\"é · … مرحبا 😀\""},
      {"markup unchanged", "<b>x</b>&amp;", "\"<b>x</b>&amp;\""},
      {"bytes that are not UTF-8",
       "a\xFF"
       "b",
       "\"a\uFFFDb\""},
  };
  for (const auto& c : cases) {
    // Each text is checked both as title and as detail, so both go through the same quoting.
    EXPECT_EQ(arguments_of(updates::progress_card_script(c.text, 0, "")),
              "(" + c.quoted + ",0,\"\");")
        << c.name;
    EXPECT_EQ(arguments_of(updates::progress_card_script("", 0, c.text)),
              "(\"\",0," + c.quoted + ");")
        << c.name;
  }
}

TEST(ProgressCardScript, PercentIsTheShortestNumberWithoutExponent) {
  // Whole values carry no decimal point, and 1e21 is spelled out in digits rather than with an
  // exponent.
  const std::pair<double, const char*> cases[] = {
      {-1, "-1"},
      {0, "0"},
      {57, "57"},
      {100, "100"},
      {12.5, "12.5"},
      {0.1, "0.1"},
      {1e21, "1000000000000000000000"},
  };
  for (const auto& [value, text] : cases)
    EXPECT_EQ(arguments_of(updates::progress_card_script("t", value, "d")),
              std::string("(\"t\",") + text + ",\"d\");")
        << text;
}

TEST(ProgressCardScript, OneFixedFunctionCalledWithTheValues) {
  const std::string a = updates::progress_card_script("x", 1, "y");
  const std::string b = updates::progress_card_script("Téléchargement", -1, "3 Mo");
  ASSERT_EQ(a.rfind("(function(t,p,d){", 0), 0u);
  // Everything before the call matches for different values, so the values reach the card only as
  // arguments.
  EXPECT_EQ(a.substr(0, a.rfind("})(")), b.substr(0, b.rfind("})(")));
  EXPECT_EQ(a.find('\n'), std::string::npos);
  for (const char* part :
       {"omb-maj", "2147483647", "data-t", "data-b", "data-d", "role", "aria-live", "textContent"})
    EXPECT_NE(a.find(part), std::string::npos) << part;
}

TEST(UpdateProgress, EvaluatedInTheMainWindow) {
  auto app = fake::FakeApp::create();
  app->add_window("fenetre-1");
  app->add_window("principale");
  updates::show_update_progress(*app, "Installation", 100, "");
  updates::hide_update_progress(*app);
  const auto entries = app->log->entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0],
            "eval principale: " + updates::progress_card_script("Installation", 100, ""));
  const std::string hide =
      "(function(){var b=document.getElementById('omb-maj');if(b){b.remove();}})();";
  // The removal script is pinned by its exact text and length; it removes the element with id
  // omb-maj if one is present.
  EXPECT_EQ(hide.size(), 76u);
  EXPECT_EQ(entries[1], "eval principale: " + hide);
}

TEST(UpdateProgress, NothingWithoutMainWindow) {
  auto app = fake::FakeApp::create();
  app->add_window("fenetre-1");
  updates::show_update_progress(*app, "x", 5, "y");
  updates::hide_update_progress(*app);
  EXPECT_TRUE(app->log->entries().empty());
}

TEST(UpdateProgress, RefusedEvaluationIsIgnored) {
  auto app = fake::FakeApp::create();
  app->add_window("principale")->eval_ok = false;
  updates::show_update_progress(*app, "x", 5, "y");
  updates::hide_update_progress(*app);
  // Both evaluations are attempted and logged even though each one fails.
  EXPECT_EQ(app->log->count("eval principale: "), 2u);
}

}  // namespace
