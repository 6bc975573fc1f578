// The shell's navigation policy (shell/navigation.cpp, shell/titles.cpp): which addresses stay
// in the program, which leave it, and the quit marker, against the recording fake.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "backend/backend_control.h"
#include "platform/url/url.h"
#include "shell/shell.h"
#include "support/fake_app.h"
#include "support/process_state.h"

namespace {

// A text that does not parse records a non-fatal failure and yields "about:invalid" instead, so
// the rest of the test still runs rather than reading an empty result.
platform::Url url(const std::string& text) {
  auto parsed = platform::Url::parse(text);
  if (!parsed) ADD_FAILURE() << "does not parse: " << text;
  return parsed ? *parsed : *platform::Url::parse("about:invalid");
}

class NavigationPolicy : public ::testing::Test {
 protected:
  // QUITTING is process-wide, so it may still be set from the test's own marker when this runs.
  void TearDown() override {
    // A safe close started by a test ends on its own thread; let it finish first.
    if (backend::QUITTING.load()) app->log->wait_for("exit 0");
  }
  // EXTRA_ALLOWED_ORIGIN is shared by the whole process; exchange replaces whatever origin an
  // earlier case left.
  static void allow_origin(const std::string& origin) {
    backend::EXTRA_ALLOWED_ORIGIN.exchange(origin);
  }

  std::shared_ptr<fake::FakeApp> app = fake::FakeApp::create();
};

// An empty extra_origin leaves the process state cleared, so no extra origin is allowed for that
// row.
struct InternalCase {
  const char* url;
  std::optional<const char*> extra_origin;
  bool internal;
};

TEST_F(NavigationPolicy, InternalUrls) {
  const InternalCase cases[] = {
      {"http://127.0.0.1:8765/dashboard/", std::nullopt, true},
      {"http://localhost/", std::nullopt, true},
      {"https://localhost:9/", std::nullopt, true},
      {"http://LOCALHOST:8000/x", std::nullopt, true},
      {"ombelune://localhost/index.html", std::nullopt, true},
      {"ombelune://other/x", std::nullopt, true},
      {"data:text/html,<p>x</p>", std::nullopt, true},
      {"blob:http://127.0.0.1:8765/0b0e", std::nullopt, true},
      {"about:blank", std::nullopt, true},
      {"http://127.0.0.2/", std::nullopt, false},
      {"http://[::1]:8000/", std::nullopt, false},
      {"http://localhost.:8000/", std::nullopt, false},
      {"http://0.0.0.0/", std::nullopt, false},
      {"https://example.com/", std::nullopt, false},
      {"file:///etc/passwd", std::nullopt, false},
      {"ftp://localhost/", std::nullopt, false},
      {"ws://127.0.0.1:8765/", std::nullopt, false},
      {"http://192.168.1.20:8000/a/b?c", "http://192.168.1.20:8000", true},
      {"http://192.168.1.20:8001/", "http://192.168.1.20:8000", false},
      {"https://192.168.1.20:8000/", "http://192.168.1.20:8000", false},
      {"https://192.168.1.20:443/x", "https://192.168.1.20", true},
      {"https://192.168.1.20:8443/x", "https://192.168.1.20", false},
      {"http://[::1]:8000/", "http://[::1]:8000", true},
      // Only http and https consult the extra origin.
      {"ws://192.168.1.20:8000/", "http://192.168.1.20:8000", false},
  };
  for (const auto& c : cases) {
    // Cleared before every row so an origin allowed by an earlier row cannot make a later one
    // internal.
    fake::clear_process_state();
    if (c.extra_origin) allow_origin(*c.extra_origin);
    EXPECT_EQ(shell::is_internal_url(url(c.url)), c.internal) << c.url;
  }
}

// Only https, http, mailto, tel and whatsapp reach the system's opener; file, ftp, ws, wss and
// javascript are dropped.
TEST_F(NavigationPolicy, OnlyFiveSchemesLeaveTheProgram) {
  const std::pair<const char*, bool> cases[] = {
      {"https://example.com/a?b#c", true}, {"http://example.com/", true},
      {"mailto:a@example.com", true},      {"tel:+33100000000", true},
      {"whatsapp://send?phone=1", true},   {"file:///etc/passwd", false},
      {"ftp://example.com/", false},       {"ws://example.com/", false},
      {"wss://example.com/", false},       {"javascript:alert(1)", false},
  };
  for (const auto& [text, opened] : cases) {
    // Counting before and after each call attributes exactly one entry, or none, to that address.
    auto before = app->log->count("open-url ");
    shell::open_externally(*app, url(text));
    EXPECT_EQ(app->log->count("open-url ") - before, opened ? 1u : 0u) << text;
  }
  // The first address reaches the opener with its query and fragment intact.
  EXPECT_TRUE(app->log->wait_for("open-url https://example.com/a?b#c"));
}

// True lets the window load the address; an outside one is refused and opened once by the system,
// a file address is refused and opened nowhere, and neither starts a quit.
TEST_F(NavigationPolicy, MainWindowAllowsInternalAndHandsOutTheRest) {
  EXPECT_TRUE(shell::on_main_navigation(app, url("http://127.0.0.1:8765/dashboard/")));
  EXPECT_FALSE(shell::on_main_navigation(app, url("https://example.com/")));
  EXPECT_FALSE(shell::on_main_navigation(app, url("file:///tmp/x")));
  EXPECT_EQ(app->log->entries(), std::vector<std::string>{"open-url https://example.com/"});
  EXPECT_FALSE(backend::QUITTING.load());
}

TEST_F(NavigationPolicy, SentinelInTheMainWindowStartsTheSafeCloseOnce) {
  // The safe close needs a main window to run window.fermeture in.
  app->add_window("principale");
  EXPECT_FALSE(shell::on_main_navigation(app, url("https://quitter.ombelune.invalid/")));
  EXPECT_TRUE(backend::QUITTING.load());
  EXPECT_TRUE(app->log->wait_for("exit 0"));
  // The second marker finds the quit under way and is still blocked.
  EXPECT_FALSE(shell::on_main_navigation(app, url("https://QUITTER.ombelune.invalid")));
  EXPECT_EQ(app->log->count("eval principale: window.fermeture && window.fermeture(\"\")"), 1u);
  EXPECT_EQ(app->log->count("open-url"), 0u);
}

// Only the exact marker address quits: a query, a fragment, a path or the http scheme turns it
// into an ordinary outside link.
TEST_F(NavigationPolicy, SentinelLookalikesAreOutsideLinks) {
  for (const char* text :
       {"https://quitter.ombelune.invalid/?q", "https://quitter.ombelune.invalid/#f",
        "https://quitter.ombelune.invalid/x", "http://quitter.ombelune.invalid/"}) {
    EXPECT_FALSE(shell::on_main_navigation(app, url(text))) << text;
    EXPECT_EQ(app->log->count(std::string("open-url ") + text), 1u) << text;
  }
  EXPECT_FALSE(backend::QUITTING.load());
}

TEST_F(NavigationPolicy, SentinelInAPopupIsAnOutsideLink) {
  // route_navigation is the pop-up rule: internal addresses load, and the marker is handed to the
  // system like any outside link.
  EXPECT_TRUE(shell::route_navigation(*app, url("blob:http://127.0.0.1/1")));
  EXPECT_FALSE(shell::route_navigation(*app, url("https://quitter.ombelune.invalid/")));
  EXPECT_EQ(app->log->entries(),
            std::vector<std::string>{"open-url https://quitter.ombelune.invalid/"});
  EXPECT_FALSE(backend::QUITTING.load());
}

// Only the exact lowercase marker starts the quit and is never shown as a title; an empty title, a
// marker with a trailing space and an uppercase marker are all passed on to the window.
TEST_F(NavigationPolicy, MainTitleFollowsThePageExceptTheQuitMarker) {
  auto main_window = app->add_window("principale");
  shell::on_main_title_changed(*main_window, "Tableau de bord");
  shell::on_main_title_changed(*main_window, "");
  shell::on_main_title_changed(*main_window, "__ombelune_quitter__ ");
  shell::on_main_title_changed(*main_window, "__OMBELUNE_QUITTER__");
  EXPECT_FALSE(backend::QUITTING.load());

  shell::on_main_title_changed(*main_window, "__ombelune_quitter__");
  EXPECT_TRUE(backend::QUITTING.load());
  EXPECT_TRUE(app->log->wait_for("exit 0"));
  // Five calls less the one exact marker leave four titles.
  EXPECT_EQ(app->log->count("title "), 4u);
  EXPECT_EQ(app->log->count("title principale: __ombelune_quitter__"), 1u);  // the spaced one
  EXPECT_EQ(app->log->count("title principale: Tableau de bord"), 1u);
  EXPECT_EQ(app->log->count("eval principale: window.fermeture"), 1u);
}

TEST_F(NavigationPolicy, PopupTitleTakesEveryTitle) {
  auto popup = app->add_window("fenetre-3");
  shell::show_page_title(*popup, "__ombelune_quitter__");
  // The fake still records the refused call before returning false, so both entries appear and
  // nothing is retried.
  popup->ops_ok = false;  // a refused title is dropped
  shell::show_page_title(*popup, "Reçu");
  EXPECT_EQ(app->log->entries(), (std::vector<std::string>{"title fenetre-3: __ombelune_quitter__",
                                                           "title fenetre-3: Reçu"}));
  EXPECT_FALSE(backend::QUITTING.load());
}

}  // namespace
