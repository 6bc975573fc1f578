/*
 * Checks that shell::page_hook_script turns a hook name and a text into a guarded call, window.h
 * && window.h("…"), with the text as a JSON string literal. It also checks that
 * shell::call_page_hook evaluates that script only in the fake app's window named "principale",
 * whose log records each evaluation attempt.
 */
#include <gtest/gtest.h>

#include "shell/shell.h"
#include "support/fake_app.h"

namespace {

struct HookCase {
  const char* name;
  std::string hook;
  std::string text;
  std::string script;
};

TEST(PageHookScript, GuardedCallWithTheTextAsJsonLiteral) {
  const HookCase cases[] = {
      {"empty text", "fermeture", "", "window.fermeture && window.fermeture(\"\")"},
      {"accents, quote, backslash, line feed", "etape", "Démarrage \"base\" C:\\x\n",
       "window.etape && window.etape(\"Démarrage \\\"base\\\" C:\\\\x\\n\")"},
      {"controls in lower-case hex", "erreur", std::string("a\x01z\x1f", 4),
       "window.erreur && window.erreur(\"a\\u0001z\\u001f\")"},
      {"slash and DEL unchanged", "erreur", "a/b\x7f",
       "window.erreur && window.erreur(\"a/b\x7f\")"},
      {"Arabic unchanged", "etape", "جارٍ التحميل", "window.etape && window.etape(\"جارٍ التحميل\")"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shell::page_hook_script(c.hook, c.text), c.script) << c.name;
}

TEST(CallPageHook, EvaluatesInTheMainWindowOnly) {
  auto app = fake::FakeApp::create();
  app->add_window("fenetre-1");
  app->add_window("principale");

  shell::call_page_hook(*app, "pret", "");

  EXPECT_EQ(app->log->entries(),
            std::vector<std::string>{"eval principale: window.pret && window.pret(\"\")"});
}

TEST(CallPageHook, SkippedSilentlyWithoutMainWindow) {
  auto app = fake::FakeApp::create();
  app->add_window("fenetre-1");
  shell::call_page_hook(*app, "etape", "x");

  // Looked up afresh: a main window that has gone gets nothing either.
  app->add_window("principale");
  app->remove_window("principale");
  shell::call_page_hook(*app, "etape", "y");

  EXPECT_TRUE(app->log->entries().empty());
}

TEST(CallPageHook, FailedEvaluationIsDropped) {
  auto app = fake::FakeApp::create();
  // The failed evaluation is still logged once, and call_page_hook returns without raising it.
  app->add_window("principale")->eval_ok = false;
  shell::call_page_hook(*app, "erreur", "boom");
  EXPECT_EQ(app->log->count("eval principale: window.erreur"), 1u);
}

}  // namespace
