// The shell's answer to a request for a new window (shell/new_window.cpp), against the recording
// fake; the engine side is platform/gtk/new_window.cpp.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "backend/backend_control.h"
#include "platform/url/url.h"
#include "shell/shell.h"
#include "support/fake_app.h"

namespace {

using Kind = platform::NewWindowDecision::Kind;

platform::Url url(const std::string& text) { return *platform::Url::parse(text); }

class NewWindow : public ::testing::Test {
 protected:
  // Asks the shell about a new window for `text` with a default-built request.
  platform::NewWindowDecision request(const std::string& text) {
    platform::NewWindowRequest r;
    return shell::on_new_window(app, url(text), r);
  }
  // POPUP_COUNTER is never reset between tests, so labels are predicted from its current value:
  // with the counter at 7, next_label() gives "fenetre-8" and next_label(2) gives "fenetre-9".
  static std::string next_label(std::uint64_t ahead = 1) {
    return "fenetre-" + std::to_string(shell::POPUP_COUNTER.load() + ahead);
  }

  std::shared_ptr<fake::FakeApp> app = fake::FakeApp::create();
};

// Every outside address is denied; https and mailto go to the system opener, while file and ftp go
// nowhere, and no pop-up number is used.
TEST_F(NewWindow, OutsideLinksGoToTheSystemAndOpenNothing) {
  const std::uint64_t counter = shell::POPUP_COUNTER.load();
  app->add_window("principale");
  EXPECT_EQ(request("https://example.com/page").kind, Kind::deny);
  EXPECT_EQ(request("mailto:a@example.com").kind, Kind::deny);
  EXPECT_EQ(request("file:///etc/hosts").kind, Kind::deny);
  EXPECT_EQ(request("ftp://example.com/").kind, Kind::deny);
  EXPECT_EQ(app->log->entries(), (std::vector<std::string>{"open-url https://example.com/page",
                                                           "open-url mailto:a@example.com"}));
  EXPECT_EQ(shell::POPUP_COUNTER.load(), counter);
}

// Internal pages, including those of the extra allowed origin, are loaded in the main window and
// focus it, while the new window itself is denied.
TEST_F(NewWindow, ApplicationPagesOpenInTheMainWindow) {
  const std::uint64_t counter = shell::POPUP_COUNTER.load();
  app->add_window("principale");
  EXPECT_EQ(request("http://127.0.0.1:8765/factures/").kind, Kind::deny);
  // The allowed origin stays set in the process after this test.
  backend::EXTRA_ALLOWED_ORIGIN.exchange(std::string("https://erp.example.com"));
  EXPECT_EQ(request("https://erp.example.com/x").kind, Kind::deny);
  EXPECT_EQ(app->log->entries(),
            (std::vector<std::string>{
                "navigate principale: http://127.0.0.1:8765/factures/", "focus principale",
                "navigate principale: https://erp.example.com/x", "focus principale"}));
  EXPECT_EQ(shell::POPUP_COUNTER.load(), counter);
}

// A main window that refuses to navigate does not make the shell build a pop-up instead.
TEST_F(NewWindow, RefusedNavigationStillDenies) {
  app->add_window("principale")->ops_ok = false;
  EXPECT_EQ(request("http://localhost/x").kind, Kind::deny);
  EXPECT_EQ(app->log->count("build"), 0u);
}

// Each in-memory or bundled document gets a built window with the next number.
TEST_F(NewWindow, InMemoryDocumentsGetNumberedPopups) {
  app->add_window("principale");
  for (const char* text : {"about:blank", "blob:http://127.0.0.1:8765/5c1e", "data:text/plain,x",
                           "ombelune://localhost/aide.html"}) {
    const std::string label = next_label();
    auto decision = request(text);
    ASSERT_EQ(decision.kind, Kind::create) << text;
    ASSERT_TRUE(decision.window);
    EXPECT_EQ(decision.window->label(), label) << text;
  }
}

// Without a main window, an internal page has nowhere to go but a new pop-up.
TEST_F(NewWindow, WebPageWithoutMainWindowGetsAPopup) {
  const std::string label = next_label();
  auto decision = request("http://127.0.0.1:8765/dashboard/");
  ASSERT_EQ(decision.kind, Kind::create);
  EXPECT_EQ(decision.window->label(), label);
}

TEST_F(NewWindow, PopupHandlersAreThePopupOnes) {
  const std::string label = next_label();
  ASSERT_EQ(request("about:blank").kind, Kind::create);
  auto popup = app->fake_window(label);
  platform::WindowDesc& d = popup->desc;

  // Navigation: no sentinel here, outside links go to the system.
  EXPECT_TRUE(d.on_navigation(url("data:text/html,x")));
  // In a pop-up the quit marker is refused and opened by the system, never treated as a quit.
  EXPECT_FALSE(d.on_navigation(url("https://quitter.ombelune.invalid/")));
  EXPECT_EQ(app->log->count("open-url https://quitter.ombelune.invalid/"), 1u);
  // Title: the quit marker is an ordinary title.
  d.on_title_changed(*popup, "__ombelune_quitter__");
  EXPECT_EQ(app->log->count("title " + label + ": __ombelune_quitter__"), 1u);
  EXPECT_FALSE(backend::QUITTING.load());
  // New window from the pop-up: the next number.
  const std::string nested = next_label();
  platform::NewWindowRequest r;
  // A pop-up opened from a pop-up takes the next number from the same counter.
  auto decision = d.on_new_window(url("blob:http://127.0.0.1/2"), r);
  ASSERT_EQ(decision.kind, Kind::create);
  EXPECT_EQ(decision.window->label(), nested);
  // Downloads: allowed.
  platform::DownloadEvent started{platform::DownloadEvent::Kind::started, "http://x/", {}, false};
  EXPECT_TRUE(d.on_download(*popup, started));
}

// The number is taken before the build, so a refused build uses up "fenetre-N" and lets the engine
// open its own window; the next successful build gets N+1.
TEST_F(NewWindow, FailedBuildLetsTheEngineOpenItsOwnAndUsesItsNumber) {
  const std::string failed = next_label(1);
  const std::string next = next_label(2);
  app->build_ok = false;
  EXPECT_EQ(request("about:blank").kind, Kind::allow_default);
  EXPECT_EQ(app->log->count("build " + failed + ": about:blank"), 1u);
  app->build_ok = true;
  auto decision = request("about:blank");
  ASSERT_EQ(decision.kind, Kind::create);
  EXPECT_EQ(decision.window->label(), next);
}

}  // namespace
