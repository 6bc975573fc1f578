// The backend output reader over a real pipe, against the recording fake of the window shell.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "backend/backend_control.h"
#include "backend/line_reader.h"
#include "platform/base/wait_clock.h"
#include "support/fake_app.h"
#include "support/process_state.h"

namespace {

using backend::QUITTING;

std::string hook(const std::string& name, const std::string& literal) {
  return "eval principale: window." + name + " && window." + name + "(" + literal + ")";
}

struct ReaderRun {
  std::shared_ptr<fake::FakeApp> app;
  backend::BackendControlRef control;
  std::vector<std::string> log;
};

// Feeds `bytes` to the reader through a pipe and runs it to the end of the output.
ReaderRun read_all(const std::string& bytes,
                   const std::function<void(fake::FakeApp&)>& prepare = nullptr) {
  ReaderRun run{fake::FakeApp::create(), std::make_shared<backend::BackendControl>(), {}};
  run.app->add_window("principale");
  if (prepare) prepare(*run.app);
  auto channel = backend::make_backup_channel();
  run.control->backup_replies.exchange(std::move(channel.receiver));
  int fds[2];
  EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
  std::thread writer([fd = fds[1], bytes] {
    EXPECT_TRUE(platform::write_all(fd, bytes));
    close(fd);
  });
  backend::read_backend_output(backend::ReaderStart{run.app, std::move(channel.sender), run.control,
                                                    platform::UniqueFd(fds[0])});
  writer.join();
  run.log = run.app->log->entries();
  return run;
}

TEST(OutputReader, SplitsLinesAsTheProtocolSays) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"CR LF and LF",
       "ETAPE a\r\nETAPE b\n",
       {hook("etape", "\"a\""), hook("etape", "\"b\""), "exit 1"}},
      {"only one CR removed", "ETAPE a\r\r\n", {hook("etape", "\"a\\r\""), "exit 1"}},
      {"last line keeps its CR",
       "ETAPE a\nETAPE b\r",
       {hook("etape", "\"a\""), hook("etape", "\"b\\r\""), "exit 1"}},
      {"empty lines ignored", "\n\r\n\nETAPE c\n", {hook("etape", "\"c\""), "exit 1"}},
      {"two spaces keep one in the payload", "ETAPE  d\n", {hook("etape", "\" d\""), "exit 1"}},
      {"tab does not separate", "ETAPE\td\n", {"exit 1"}},
      {"keywords are case-sensitive", "etape d\nErreur e\n", {"exit 1"}},
      {"keyword alone has an empty payload", "ERREUR\n", {hook("erreur", "\"\""), "exit 1"}},
      {"invalid UTF-8 ends the protocol",
       "ETAPE a\nETAPE \xff\nETAPE b\n",
       {hook("etape", "\"a\""), "exit 1"}},
      {"overlong encoding is invalid", "ETAPE \xc0\xaf\nETAPE b\n", {"exit 1"}},
      {"payload reaches the page unchanged",
       "ERREUR « \"x\\y\" »\n",
       {hook("erreur", "\"« \\\"x\\\\y\\\" »\""), "exit 1"}},
      {"no output at all", "", {"exit 1"}},
  };
  for (const auto& c : cases) {
    fake::clear_process_state();
    EXPECT_EQ(read_all(c.bytes).log, c.expected) << c.name;
  }
}

TEST(OutputReader, LongLinesAcrossTheBuffer) {
  const std::string text(3 * backend::kReaderBufferSize + 17, 'x');
  auto run = read_all("ETAPE " + text + "\nETAPE fin");
  ASSERT_EQ(run.log.size(), 3u);
  EXPECT_EQ(run.log[0], hook("etape", "\"" + text + "\""));
  EXPECT_EQ(run.log[1], hook("etape", "\"fin\""));
}

TEST(OutputReader, PretRecordsTheBaseAndMovesTheMainWindow) {
  auto run = read_all("PRET http://127.0.0.1:8765\n");
  ASSERT_GE(run.log.size(), 4u);
  EXPECT_EQ(run.log[0], hook("pret", "\"\""));
  EXPECT_EQ(run.log[1], "maximize principale");
  EXPECT_EQ(run.log[2], "navigate principale: http://127.0.0.1:8765/dashboard/");
  EXPECT_EQ(run.control->backend_origin.get(), "http://127.0.0.1:8765");
  EXPECT_FALSE(backend::EXTRA_ALLOWED_ORIGIN.get().has_value());
}

TEST(OutputReader, PretWithoutUsableBaseStillCallsTheHook) {
  auto run = read_all("PRET\n");
  EXPECT_EQ(run.log, (std::vector<std::string>{hook("pret", "\"\""), "exit 1"}));
  EXPECT_EQ(run.control->backend_origin.get(), "");
}

// A wait clock on which every wait passes at once and the waits of one thread are written in a
// log. The update checks that each "PRET" starts wait on threads of their own, also those that
// earlier tests left behind: the clock counts none of them, and outlives them all.
class ThreadWaits final : public platform::WaitClock {
 public:
  // Records the waits of `thread` in `log` from now on, with the clock in place.
  void record(std::thread::id thread, std::shared_ptr<fake::Log> log) {
    std::lock_guard<std::mutex> lock(mutex_);
    thread_ = thread;
    log_ = std::move(log);
  }
  time_point now() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return start_ + elapsed_;
  }
  void sleep_for(std::chrono::nanoseconds duration) override {
    std::shared_ptr<fake::Log> log;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      elapsed_ += duration;
      if (std::this_thread::get_id() == thread_) log = log_;
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
    if (log) log->add("wait " + std::to_string(ms) + " ms");
  }
  bool wait_until(std::condition_variable&, std::unique_lock<std::mutex>&, time_point,
                  const std::function<bool()>& ready) override {
    return ready();
  }

 private:
  std::mutex mutex_;
  const time_point start_ = std::chrono::steady_clock::now();
  std::chrono::nanoseconds elapsed_{0};
  std::thread::id thread_;
  std::shared_ptr<fake::Log> log_;
};

// Between the "pret" hook and the window's move, the reader waits one poll interval on the
// program's wait clock (the startup page begins its exit before it is replaced).
TEST(OutputReader, WaitsOneIntervalBetweenTheHookAndTheMove) {
  static ThreadWaits clock;
  const struct {
    const char* line;
    const char* navigated;
  } cases[] = {
      {"PRET http://127.0.0.1:8765\n", "navigate principale: http://127.0.0.1:8765/dashboard/"},
      {"OUVRIR http://127.0.0.1:8765/a\n", "navigate principale: http://127.0.0.1:8765/a"},
  };
  platform::WaitClock* previous = platform::set_wait_clock(&clock);
  for (const auto& c : cases) {
    fake::clear_process_state();
    auto run = read_all(
        c.line, [](fake::FakeApp& app) { clock.record(std::this_thread::get_id(), app.log); });
    // The update check may have asked for its updater by now.
    std::erase_if(run.log,
                  [](const std::string& entry) { return entry.rfind("updater ", 0) == 0; });
    EXPECT_EQ(run.log, (std::vector<std::string>{hook("pret", "\"\""), "wait 250 ms",
                                                 "maximize principale", c.navigated, "exit 1"}))
        << c.line;
  }
  platform::set_wait_clock(previous);
}

TEST(OutputReader, OuvrirUpdatesTheExtraOriginOnlyForOtherHosts) {
  struct Case {
    const char* line;
    std::optional<std::string> extra;
    std::optional<std::string> backend_origin;
    const char* navigated;
  };
  const Case cases[] = {
      {"OUVRIR http://localhost:9000/x?y", std::nullopt, "http://localhost:9000",
       "http://localhost:9000/x?y"},
      {"OUVRIR http://192.168.1.20:8000/a", "http://192.168.1.20:8000", "http://192.168.1.20:8000",
       "http://192.168.1.20:8000/a"},
      {"OUVRIR https://192.168.1.20:443/b", "https://192.168.1.20", "https://192.168.1.20",
       "https://192.168.1.20/b"},
      {"OUVRIR about:blank", "null", "null", "about:blank"},
      {"OUVRIR pas une adresse", std::nullopt, std::nullopt, nullptr},
  };
  for (const auto& c : cases) {
    fake::clear_process_state();
    auto run = read_all(std::string(c.line) + "\n");
    EXPECT_EQ(backend::EXTRA_ALLOWED_ORIGIN.get(), c.extra) << c.line;
    EXPECT_EQ(run.control->backend_origin.get(), c.backend_origin) << c.line;
    if (c.navigated) {
      EXPECT_EQ(run.log[0], hook("pret", "\"\"")) << c.line;
      EXPECT_EQ(run.log[2], std::string("navigate principale: ") + c.navigated) << c.line;
    } else {
      EXPECT_EQ(run.log, std::vector<std::string>{"exit 1"}) << c.line;
    }
  }
}

// Within one run: each "OUVRIR" of another host replaces the extra origin, and one of a
// loopback host leaves it as it was (the fake window shell only records the navigations).
TEST(OutputReader, OuvrirKeepsTheLatestOtherHost) {
  auto run = read_all(
      "OUVRIR http://192.168.1.20:8000/a\nOUVRIR http://192.168.1.30:9000/b\n"
      "OUVRIR http://127.0.0.1:8765/c\n");
  EXPECT_EQ(backend::EXTRA_ALLOWED_ORIGIN.get(), "http://192.168.1.30:9000");
  EXPECT_EQ(run.control->backend_origin.get(), "http://127.0.0.1:8765");
  std::vector<std::string> navigated;
  for (const auto& entry : run.log)
    if (entry.rfind("navigate ", 0) == 0) navigated.push_back(entry);
  EXPECT_EQ(navigated, (std::vector<std::string>{"navigate principale: http://192.168.1.20:8000/a",
                                                 "navigate principale: http://192.168.1.30:9000/b",
                                                 "navigate principale: http://127.0.0.1:8765/c"}));
}

TEST(OutputReader, BackupAnswersGoToTheChannelWithoutPayload) {
  ReaderRun run{fake::FakeApp::create(), std::make_shared<backend::BackendControl>(), {}};
  auto channel = backend::make_backup_channel();
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  ASSERT_TRUE(platform::write_all(fds[1], "SAUVEGARDE_OK et du texte\nSAUVEGARDE_ECHEC\n"));
  close(fds[1]);
  backend::read_backend_output(backend::ReaderStart{run.app, std::move(channel.sender), run.control,
                                                    platform::UniqueFd(fds[0])});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  EXPECT_EQ(channel.receiver.receive_until(deadline), "SAUVEGARDE_OK");
  EXPECT_EQ(channel.receiver.receive_until(deadline), "SAUVEGARDE_ECHEC");
  // The reader released its sender: the channel now reports disconnection at once.
  EXPECT_EQ(
      channel.receiver.receive_until(std::chrono::steady_clock::now() + std::chrono::hours(1)),
      std::nullopt);
}

TEST(OutputReader, RestartRequestIsTakenOnceAndSuppressesExitCode) {
  auto run = read_all("REDEMARRER\nREDEMARRER\n");
  EXPECT_TRUE(QUITTING.load());
  ASSERT_TRUE(run.app->log->wait_for("restart"));
  EXPECT_EQ(run.app->log->count(hook("fermeture", "\"\"")), 1u);
  EXPECT_EQ(run.app->log->count("exit"), 0u);
}

TEST(OutputReader, EndOfOutputDuringAQuitExitsNothing) {
  QUITTING.store(true);
  EXPECT_EQ(read_all("ETAPE a\n").log, std::vector<std::string>{hook("etape", "\"a\"")});
}

// A read error that is not the end of the output: the protocol ends, the bytes read before it
// are no line, and the program exits with 1. A terminal whose other end has closed gives its
// last bytes, then EIO.
TEST(OutputReader, ReadErrorEndsTheProtocolWithoutThePartialLine) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(terminal, 0);
  termios raw{};
  ASSERT_EQ(tcgetattr(terminal, &raw), 0);
  cfmakeraw(&raw);
  ASSERT_EQ(tcsetattr(terminal, TCSANOW, &raw), 0);
  ASSERT_TRUE(platform::write_all(terminal, "ETAPE partiel"));
  close(terminal);

  auto app = fake::FakeApp::create();
  app->add_window("principale");
  auto channel = backend::make_backup_channel();
  backend::read_backend_output(backend::ReaderStart{app, std::move(channel.sender),
                                                    std::make_shared<backend::BackendControl>(),
                                                    platform::UniqueFd(master)});
  EXPECT_EQ(app->log->entries(), std::vector<std::string>{"exit 1"});
}

TEST(ProtocolLine, SplitsAtTheFirstSpace) {
  const auto line = backend::split_protocol_line("PRET http://x y \r\n");
  EXPECT_EQ(line.keyword, "PRET");
  EXPECT_EQ(line.payload, "http://x y ");
}

}  // namespace
