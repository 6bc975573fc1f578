// The online update flow with the recording fake, a scripted updater and a real BackendControl
// whose backend is a pipe read by a thread; and the download progress callback.
#include "updates/online_update.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "config/app_context.h"
#include "support/fake_clock.h"
#include "support/update_flow_support.h"
#include "updates/download_progress.h"

namespace {

using namespace update_flow_support;
using platform::Release;

const Release kRelease{"1.4.17", "https://127.0.0.1/installer.bin", "c2lnbmF0dXJl"};
// Logged by run_until's thread once run_update_check returns, so tests whose flow ends normally
// can wait for it.
constexpr const char* kFlowEnded = "flow ended";

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  // After each replacement the search resumes past the inserted text, so a replacement that itself
  // contains `from` is not replaced again.
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

class OnlineUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override { app_->add_window(std::string(shell::kMainLabel)); }

  // Runs the flow on a thread of its own (it may end in a restart or an installer start that
  // never return) and waits until the log holds `last_entry`.
  void run_until(const std::string& last_entry, backend::BackendControlRef control) {
    // The thread is detached and holds its own copy of the app pointer, so the FakeApp stays alive
    // even if the flow never returns. If the entry never appears, the assertion fails with the
    // whole log dumped.
    std::thread([app = app_, control] {
      updates::run_update_check(app, control);
      app->log->add(kFlowEnded);
    }).detach();
    ASSERT_TRUE(app_->log->wait_for(last_entry)) << "never reached: " << last_entry << "\n"
                                                 << dump(app_->log->entries());
  }

  // {v} is replaced before {a}, so an {a} inside the version is also replaced by the running
  // version, as the odd-version test below expects.
  std::string confirmation(const std::string& version) const {
    // The running version shown is the program's own: one home, whatever the version is.
    auto text = replace_all(std::string(texts_.update_available), "{v}", version);
    return dialog_entry(true, false, texts_.title,
                        replace_all(text, "{a}", std::string(config::kVersion)),
                        std::pair{texts_.install, texts_.later});
  }
  std::string downloading(const std::string& version) const {
    return replace_all(std::string(texts_.downloading), "{v}", version);
  }

  std::shared_ptr<fake::FakeApp> app_ = fake::FakeApp::create();
  const updates::UpdateTexts texts_ = updates::update_texts();
};

// Four pieces of 262144 bytes out of a 1048576-byte total give 25, 50, 75 and 100 %. The Mo
// figures are rounded half to even, so 0.25 shows as 0.2 and 0.75 as 0.8.
TEST_F(OnlineUpdateTest, ConfirmedUpdateBacksUpDownloadsStopsAndInstalls) {
  FakeBackend backend(app_->log, "SAUVEGARDE_OK");
  use_updater(*app_, UpdaterScript::offering(std::optional(kRelease))
                         .download({262144, 262144, 262144, 262144}, 1048576)
                         .watching(backend)
                         .installer_starts());
  app_->fake_dialogs.answer({true});
  run_until("installer started", backend.control);

  // The log is copied only once the backend's ARRET has been logged, so the order checks below can
  // see it.
  ASSERT_TRUE(app_->log->wait_for("backend: ARRET"));
  const auto log = app_->log->entries();
  const auto text = downloading("1.4.17");
  expect_in_order(log, {
                           "updater 15000ms",
                           "check",
                           confirmation("1.4.17"),
                           card_entry(texts_.backing_up, -1, ""),
                           "backend: SAUVEGARDE",
                           card_entry(text, 0, ""),
                           "download " + kRelease.download_url,
                           card_entry(text, 25, "25 %  \u00b7  0.2 / 1.0 Mo"),
                           card_entry(text, 50, "50 %  \u00b7  0.5 / 1.0 Mo"),
                           card_entry(text, 75, "75 %  \u00b7  0.8 / 1.0 Mo"),
                           card_entry(text, 100, "100 %  \u00b7  1.0 / 1.0 Mo"),
                           card_entry(texts_.installing, 100, ""),
                           fermeture_entry(),
                           "quitting at ARRET: yes",
                           // The stop was awaited: the backend had its "ARRET" and its input
                           // closed (so it ended) before the installation began.
                           "install 1048576 bytes, quitting=1, backend got: SAUVEGARDE\nARRET\n",
                           "cleanup",
                           "installer started",
                       });
  EXPECT_GT(position(log, "backend: ARRET"), position(log, fermeture_entry()));
  EXPECT_EQ(position(log, hide_entry()), -1) << "the card stays until the process ends";
  // QUITTING is process-wide and is left set by this flow.
  EXPECT_TRUE(backend::QUITTING.load());
}

TEST_F(OnlineUpdateTest, NothingHappensWithoutANewerReleaseOrItsConsent) {
  struct Case {
    const char* name;
    bool updater_builds;
    platform::Result<std::optional<Release>> check;
    bool answer;
  } cases[] = {
      {"updater cannot be built", false, std::optional<Release>(), true},
      {"no newer release", true, std::optional<Release>(), true},
      {"feed error", true, platform::Error{"timeout"}, true},
      {"user chooses later", true, std::optional(kRelease), false},
  };
  for (const auto& c : cases) {
    // Each case builds its own app and backend, so one case's log entries cannot appear in another
    // case's check.
    auto app = fake::FakeApp::create();
    app->add_window(std::string(shell::kMainLabel));
    FakeBackend backend(app->log, "SAUVEGARDE_OK");
    if (c.updater_builds) use_updater(*app, UpdaterScript::offering(c.check));
    app->fake_dialogs.answer({c.answer});
    // Called on the test thread, since each of these paths returns without a restart or an
    // installer start.
    updates::run_update_check(app, backend.control);

    for (const auto& entry : app->log->entries()) {
      // rfind(prefix, 0) == 0 tests that the entry starts with "updater ". Every other entry must
      // be the check or the confirmation, so no backup, download or card ever appears.
      EXPECT_TRUE(entry.rfind("updater ", 0) == 0 || entry == "check" ||
                  entry == confirmation("1.4.17"))
          << c.name << ": unexpected " << entry.substr(0, 120);
    }
    EXPECT_FALSE(backend::QUITTING.load()) << c.name;
  }
}

TEST_F(OnlineUpdateTest, ConfirmationSubstitutesTheVersionThenTheRunningOne) {
  Release odd = kRelease;
  odd.version = "2.0.0-{a}";
  FakeBackend backend(app_->log, "SAUVEGARDE_OK");
  use_updater(*app_, UpdaterScript::offering(std::optional(odd)));
  app_->fake_dialogs.answer({false});
  updates::run_update_check(app_, backend.control);
  // With version "2.0.0-{a}", the dialog shows "2.0.0-" followed by the running version.
  EXPECT_GE(position(app_->log->entries(), confirmation("2.0.0-" + std::string(config::kVersion))),
            0)
      << dump(app_->log->entries());
}

TEST_F(OnlineUpdateTest, FailedBackupWarnsWithoutWaitingAndChangesNothing) {
  FakeBackend backend(app_->log, "SAUVEGARDE_ECHEC");
  use_updater(*app_, UpdaterScript::offering(std::optional(kRelease)).download({10}, 10));
  app_->fake_dialogs.answer({true});
  run_until(kFlowEnded, backend.control);

  const auto log = app_->log->entries();
  expect_in_order(
      log, {confirmation("1.4.17"), card_entry(texts_.backing_up, -1, ""), "backend: SAUVEGARDE",
            hide_entry(), dialog_entry(false, true, texts_.title, texts_.backup_failed)});
  // After the failed backup, neither the download nor the stop is reached.
  EXPECT_EQ(position(log, "download " + kRelease.download_url), -1);
  EXPECT_EQ(position(log, fermeture_entry()), -1);
  EXPECT_EQ(position(log, "backend: ARRET"), -1);
  EXPECT_FALSE(backend::QUITTING.load());
}

TEST_F(OnlineUpdateTest, BackupWithoutAnyBackendFails) {
  // A record whose backend is gone: no input to write to, no reply channel.
  auto control = std::make_shared<backend::BackendControl>();
  use_updater(*app_, UpdaterScript::offering(std::optional(kRelease)));
  app_->fake_dialogs.answer({true});
  run_until(kFlowEnded, control);
  EXPECT_GE(
      position(app_->log->entries(), dialog_entry(false, true, texts_.title, texts_.backup_failed)),
      0);
  EXPECT_FALSE(backend::QUITTING.load());
}

TEST_F(OnlineUpdateTest, FailedDownloadOrSignatureWarnsWithoutWaiting) {
  FakeBackend backend(app_->log, "SAUVEGARDE_OK");
  // One 700000-byte piece with no known total gives a card at -1 % with "0 Mo", since 700000 bytes
  // is under one mebibyte.
  use_updater(*app_, UpdaterScript::offering(std::optional(kRelease))
                         .download({700000}, std::nullopt)
                         .download_fails("signature: does not match the data"));
  app_->fake_dialogs.answer({true});
  run_until(kFlowEnded, backend.control);

  const auto log = app_->log->entries();
  const auto text = downloading("1.4.17");
  expect_in_order(log,
                  {"backend: SAUVEGARDE", card_entry(text, 0, ""), card_entry(text, -1, "0 Mo"),
                   hide_entry(), dialog_entry(false, true, texts_.title, texts_.install_failed)});
  EXPECT_EQ(position(log, fermeture_entry()), -1);
  EXPECT_EQ(position(log, "backend: ARRET"), -1);
  EXPECT_FALSE(backend::QUITTING.load());
}

TEST_F(OnlineUpdateTest, FailedInstallationWarnsBlockingThenRestarts) {
  FakeBackend backend(app_->log, "SAUVEGARDE_OK");
  use_updater(*app_,
              UpdaterScript::offering(std::optional(kRelease)).download({5}, 5).watching(backend));
  // Two answers: one for the confirmation and one for the installation failure dialog.
  app_->fake_dialogs.answer({true, true});
  run_until("restart", backend.control);

  const auto log = app_->log->entries();
  expect_in_order(log, {fermeture_entry(), "quitting at ARRET: yes",
                        "install 5 bytes, quitting=1, backend got: SAUVEGARDE\nARRET\n",
                        dialog_entry(true, true, texts_.title, texts_.install_failed), "restart"});
  EXPECT_EQ(position(log, hide_entry()), -1) << "the card stays at installing";
  EXPECT_EQ(position(log, "cleanup"), -1);
  EXPECT_TRUE(backend::QUITTING.load());
}

TEST_F(OnlineUpdateTest, CheckComesTwoSecondsAfterTheStartOnATaskOfItsOwn) {
  FakeBackend backend(app_->log, "SAUVEGARDE_OK");
  use_updater(*app_, UpdaterScript::offering(std::optional(kRelease)));
  app_->fake_dialogs.answer({false});
  fake::FakeClock clock;
  std::promise<void> go;
  std::shared_future<void> gate = go.get_future().share();
  std::promise<std::thread::id> delay_thread;
  // The delay holds until the test lets it go: the start must not wait for it.
  clock.on_advance = [&](fake::FakeClock::Duration) {
    delay_thread.set_value(std::this_thread::get_id());
    gate.wait_for(patience::kLimit);
  };
  updates::spawn_delayed_update_check(app_, backend.control);
  auto waiting = delay_thread.get_future();
  ASSERT_EQ(waiting.wait_for(patience::kLimit), std::future_status::ready);
  // The delay ran on another thread, so spawn_delayed_update_check returned while the delay was
  // still blocked.
  EXPECT_NE(waiting.get(), std::this_thread::get_id());
  EXPECT_EQ(app_->log->count("updater "), 0u) << "checked before the delay ended";
  go.set_value();
  EXPECT_TRUE(app_->log->wait_for(confirmation("1.4.17")));
  // The fake clock advanced by exactly two seconds in all.
  EXPECT_EQ(clock.elapsed(), std::chrono::seconds(2));
}

// Bytes are divided by 1048576 and shown with one decimal, with ties going to the even digit.
// 262144 is 0.25 and gives 0.2, 786432 is 0.75 and gives 0.8, and 1572864 + 52429 is just over
// 1.55 and gives 1.6. UINT64_MAX is just under 2^44 mebibytes and rounds up to 17592186044416.0.
TEST(DownloadProgress, FormatsMebibytesWithHalvesToEven) {
  struct Case {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0.0"},
      {262144, "0.2"},
      {786432, "0.8"},
      {1048576, "1.0"},
      {12900000, "12.3"},
      {30800000, "29.4"},
      {31000000, "29.6"},
      {104857, "0.1"},
      {5 * 1048576 + 524288, "5.5"},
      {1572864 + 52429, "1.6"},
      {UINT64_MAX, "17592186044416.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(updates::format_mebibytes(c.bytes), c.text) << c.bytes;
}

// Pieces fed to the callback, and every card update it makes.
struct Update {
  // Percent is -1 when the total is unknown, as the tests below show.
  double percent;
  std::string detail;
  friend bool operator==(const Update&, const Update&) = default;
  friend std::ostream& operator<<(std::ostream& o, const Update& u) {
    return o << u.percent << " [" << u.detail << "]";
  }
};

// Feeds each piece to on_chunk with the same total and returns every update in order. The callback
// also checks that the label given to the constructor comes back unchanged.
std::vector<Update> feed(const std::vector<std::size_t>& pieces,
                         std::optional<std::uint64_t> total) {
  std::vector<Update> updates;
  updates::DownloadProgress progress(
      [&](std::string_view text, double percent, std::string_view detail) {
        EXPECT_EQ(text, "Téléchargement");
        updates.push_back({percent, std::string(detail)});
      },
      "Téléchargement");
  for (auto piece : pieces) progress.on_chunk(piece, total);
  return updates;
}

// Updates come only when the whole percent changes. In the second check, 300 bytes out of 1000000
// stay at 0 %, and 20300 bytes make 2.03 %, reported as 2.
TEST(DownloadProgress, KnownTotalUpdatesOncePerWholePercent) {
  const std::string dot = " %  \u00b7  ";
  // The first piece, even one of zero bytes, gives 0 %. Then 12900000 of 30800000 bytes is 41.9 %,
  // shown as 41, so the percent is cut down rather than rounded.
  EXPECT_EQ(
      feed({0, 12900000}, 30800000),
      (std::vector<Update>{{0, "0" + dot + "0.0 / 29.4 Mo"}, {41, "41" + dot + "12.3 / 29.4 Mo"}}));
  // Pieces too small to change the percent leave the card alone.
  EXPECT_EQ(
      feed({100, 100, 100, 20000}, 1000000),
      (std::vector<Update>{{0, "0" + dot + "0.0 / 1.0 Mo"}, {2, "2" + dot + "0.0 / 1.0 Mo"}}));
  // More bytes than announced: 100 once, then no further update.
  EXPECT_EQ(feed({30800000, 200000, 5000000}, 30800000),
            (std::vector<Update>{{100, "100" + dot + "29.4 / 29.4 Mo"}}));
  // A single piece past the total gives 100 %, while the detail shows the bytes actually received:
  // 29.6 of 29.4 Mo.
  EXPECT_EQ(feed({31000000}, 30800000),
            (std::vector<Update>{{100, "100" + dot + "29.6 / 29.4 Mo"}}));
}

// A total of zero is treated like no total: percent stays -1 and the detail counts whole
// mebibytes, cut down. 700000 bytes give 0 Mo, 1000000 is still 0 and gives no update, and 5000000
// is 4.77 and gives 4 Mo.
TEST(DownloadProgress, UnknownTotalUpdatesOncePerWholeMebibyte) {
  for (auto total : {std::optional<std::uint64_t>(), std::optional<std::uint64_t>(0)}) {
    EXPECT_EQ(feed({700000, 300000, 4000000}, total),
              (std::vector<Update>{{-1, "0 Mo"}, {-1, "4 Mo"}}));
    // Exactly 1048576 bytes make 1 Mo, and one byte more changes nothing.
    EXPECT_EQ(feed({0, 1048576, 1}, total), (std::vector<Update>{{-1, "0 Mo"}, {-1, "1 Mo"}}));
  }
}

}  // namespace
