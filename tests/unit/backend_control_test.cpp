// Commands to the backend against a real child: the stand-in records what it reads on stdin.
#include "backend/backend_control.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "backend/backup_channel.h"
#include "support/fake_app.h"
#include "support/fake_clock.h"
#include "support/patience.h"
#include "tests/support/temp_folder.h"
#include "updates/install_steps.h"

namespace {

namespace fs = std::filesystem;
using backend::BackendControl;
using backend::BackendControlRef;
using Clock = std::chrono::steady_clock;
using std::chrono::seconds;

const fs::path kStandIn = fs::path(OMB_SOURCE_DIR) / "tests/fixtures/child/recording_backend.py";
constexpr auto kLimit = std::chrono::duration_cast<seconds>(patience::kLimit);
using patience::wait_until;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A stand-in backend wired as after a successful launch, with a minimal output reader that
// forwards backup answers and releases the sender when the output ends.
class StandIn {
 public:
  StandIn(const fs::path& dir, std::vector<std::string> options) : record_(dir / "stdin.log") {
    platform::ProcessSpec spec;
    spec.program = "/usr/bin/python3";
    spec.args = {"-I", kStandIn.string(), "--record", record_.string()};
    spec.args.insert(spec.args.end(), options.begin(), options.end());
    spec.stdin_mode = platform::Stdio::pipe;
    spec.stdout_mode = platform::Stdio::pipe;
    spec.stderr_mode = platform::Stdio::null;
    auto spawned = platform::spawn_process(spec);
    if (!spawned) ADD_FAILURE() << spawned.error();
    if (!spawned) return;
    pid_ = spawned->child.pid();

    auto channel = backend::make_backup_channel();
    control_->child.exchange(std::move(spawned->child));
    control_->stdin_pipe.exchange(std::move(spawned->stdin_write));
    control_->backup_replies.exchange(std::move(channel.receiver));
    reader_ = std::thread([this, sender = std::move(channel.sender),
                           out = std::move(spawned->stdout_read)]() mutable {
      forward_replies(std::move(sender), std::move(out));
    });
    EXPECT_TRUE(wait_until([&] { return ready_.load() || output_ended_.load(); }));
  }

  ~StandIn() {
    // Ends a stand-in that a failed test left running; a no-op after a stop.
    backend::stop_backend(*control_, 5);
    if (reader_.joinable()) reader_.join();
    if (pid_ > 0) waitpid(pid_, nullptr, 0);  // a killed child is left unreaped by the stop
  }

  BackendControlRef control() const { return control_; }
  pid_t pid() const { return pid_; }
  std::string record() const { return read_file(record_); }
  bool output_ended() const { return output_ended_; }
  // Backup answers handed to the channel so far.
  int forwarded() const { return forwarded_; }
  bool child_held() {
    return control_->child.with([](auto& c) { return c.has_value(); });
  }
  bool stdin_held() {
    return control_->stdin_pipe.with([](auto& p) { return p.has_value(); });
  }
  bool receiver_held() {
    return control_->backup_replies.with([](auto& r) { return r.has_value(); });
  }

 private:
  void forward_replies(backend::BackupReplySender sender, platform::UniqueFd out) {
    std::string pending;
    char buf[4096];
    for (;;) {
      ssize_t n = ::read(out.get(), buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      pending.append(buf, static_cast<size_t>(n));
      for (size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1)) {
        std::string line = pending.substr(0, nl);
        if (line == "READY") ready_ = true;
        if (line == "SAUVEGARDE_OK" || line == "SAUVEGARDE_ECHEC") {
          sender.send(line);
          ++forwarded_;
        }
      }
    }
    { auto released = std::move(sender); }
    output_ended_ = true;
  }

  fs::path record_;
  BackendControlRef control_ = std::make_shared<BackendControl>();
  pid_t pid_ = -1;
  std::thread reader_;
  std::atomic<bool> ready_{false}, output_ended_{false};
  std::atomic<int> forwarded_{0};
};

// The stop reaps a process that it saw end; a reaped child is no longer ours to wait for.
bool reaped(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD; }

class BackendControlTest : public ::testing::Test {
 protected:
  test_support::TempFolder folder_{"omb-backend"};
  const fs::path dir_ = folder_.path();
};

TEST_F(BackendControlTest, StopOfACooperativeBackendSendsArretThenClosesItsInput) {
  StandIn b(dir_, {});
  const auto start = Clock::now();
  backend::stop_backend(*b.control(), kLimit.count());
  // Ended by itself well before the deadline; a kill before "#BYE" would have cut it short.
  EXPECT_LT(Clock::now() - start, kLimit);
  EXPECT_EQ(b.record(), "ARRET\n#EOF\n#BYE\n");
  EXPECT_TRUE(reaped(b.pid()));
  EXPECT_FALSE(b.child_held());
  EXPECT_FALSE(b.stdin_held());

  // A later stop or command finds nothing to do and writes nothing.
  backend::stop_backend(*b.control(), kLimit.count());
  backend::send_backend_command(*b.control(), "SAUVEGARDE");
  EXPECT_EQ(b.record(), "ARRET\n#EOF\n#BYE\n");
}

TEST_F(BackendControlTest, StopOfABackendThatAlreadyEndedNeitherWaitsNorKills) {
  StandIn b(dir_, {"--exit-now"});
  siginfo_t info{};
  // Waits for the end without reaping, so the stop still finds an ended child of ours.
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(b.pid()), &info, WEXITED | WNOWAIT), 0);
  ASSERT_EQ(info.si_code, CLD_EXITED);

  const auto start = Clock::now();
  backend::stop_backend(*b.control(), kLimit.count());
  EXPECT_LT(Clock::now() - start, kLimit);
  EXPECT_TRUE(reaped(b.pid()));
  EXPECT_EQ(b.record(), "#BYE\n");
  EXPECT_FALSE(b.child_held());
  EXPECT_FALSE(b.stdin_held());
}

TEST_F(BackendControlTest, BackendThatIgnoresArretIsKilledAtTheDeadline) {
  StandIn b(dir_, {"--on-eof", "hang"});
  const auto start = Clock::now();
  backend::stop_backend(*b.control(), 1);
  EXPECT_GE(Clock::now() - start, seconds(1));

  int status = 0;
  ASSERT_EQ(waitpid(b.pid(), &status, 0), b.pid());
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  EXPECT_EQ(b.record().find("#BYE"), std::string::npos);
  EXPECT_FALSE(b.child_held());
}

TEST_F(BackendControlTest, ConcurrentStopWaitsForTheFirstAndSendsNoSecondArret) {
  const fs::path go = dir_ / "go";
  StandIn b(dir_, {"--hold", go.string()});
  auto first =
      std::async(std::launch::async, [&] { backend::stop_backend(*b.control(), kLimit.count()); });
  // The first stop has written "ARRET" and closed the input: the stand-in now stays until told.
  ASSERT_TRUE(wait_until([&] { return b.record().find("#EOF") != std::string::npos; }));
  auto second = std::async(std::launch::async, [&] {
    backend::stop_backend(*b.control(), kLimit.count());
    return b.record();
  });
  EXPECT_EQ(second.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  std::ofstream(go.string()).close();
  // The second returns only once the backend has ended, and wrote nothing of its own.
  EXPECT_EQ(second.get(), "ARRET\n#EOF\n#BYE\n");
  first.get();
  EXPECT_EQ(b.record(), "ARRET\n#EOF\n#BYE\n");
  EXPECT_TRUE(reaped(b.pid()));
}

TEST_F(BackendControlTest, BackupRequestResultFollowsTheAnswer) {
  struct Case {
    const char* backup;
    seconds wait;
    bool expected;
    bool times_out;
  };
  const Case cases[] = {
      {"ok", kLimit, true, false},
      {"echec", kLimit, false, false},
      {"none", seconds(1), false, true},
  };
  for (const auto& c : cases) {
    fs::path dir = dir_ / c.backup;
    fs::create_directory(dir);
    StandIn b(dir, {"--backup", c.backup});
    const auto start = Clock::now();
    EXPECT_EQ(backend::request_backup(b.control(), c.wait), c.expected) << c.backup;
    EXPECT_TRUE(wait_until([&] { return b.record() == "SAUVEGARDE\n"; })) << c.backup;
    if (c.times_out) {
      EXPECT_GE(Clock::now() - start, c.wait);
    }
    EXPECT_TRUE(b.receiver_held()) << c.backup;
  }
}

TEST_F(BackendControlTest, OnlyAnAnswerThatFollowsTheRequestCounts) {
  // Answers already queued when a request starts (unasked, or a late second answer to the
  // previous request) are dropped; each request takes the first answer after its own line.
  struct Request {
    int queued_before;  // answers forwarded before the request starts
    bool confirmed;
  };
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::vector<Request> requests;
  };
  const Case cases[] = {
      {"unasked success, then a failure",
       {"--unasked", "SAUVEGARDE_OK", "--backup", "echec"},
       {{1, false}}},
      {"unasked failure, then a success",
       {"--unasked", "SAUVEGARDE_ECHEC", "--backup", "ok"},
       {{1, true}}},
      {"a failure and a late success, then a failure",
       {"--answers", "SAUVEGARDE_ECHEC,SAUVEGARDE_OK", "--answers", "SAUVEGARDE_ECHEC"},
       {{0, false}, {2, false}}},
      {"a success and a late failure, then a success",
       {"--answers", "SAUVEGARDE_OK,SAUVEGARDE_ECHEC", "--answers", "SAUVEGARDE_OK"},
       {{0, true}, {2, true}}},
  };
  for (const auto& c : cases) {
    const fs::path dir = dir_ / std::to_string(&c - cases);
    fs::create_directory(dir);
    StandIn b(dir, c.options);
    std::string sent;
    for (const auto& request : c.requests) {
      ASSERT_TRUE(wait_until([&] { return b.forwarded() >= request.queued_before; })) << c.name;
      EXPECT_EQ(backend::request_backup(b.control(), kLimit), request.confirmed) << c.name;
      sent += "SAUVEGARDE\n";
    }
    EXPECT_TRUE(wait_until([&] { return b.record() == sent; })) << c.name << ": " << b.record();
  }
}

TEST_F(BackendControlTest, OverlappingRequestReturnsFalseAtOnceWithoutSending) {
  StandIn b(dir_, {"--backup", "none"});
  const auto long_wait = seconds(600);
  const auto start = Clock::now();
  auto waiting = std::async(std::launch::async,
                            [&] { return backend::request_backup(b.control(), long_wait); });
  ASSERT_TRUE(wait_until([&] { return b.record() == "SAUVEGARDE\n"; }));

  EXPECT_FALSE(backend::request_backup(b.control(), long_wait));
  EXPECT_EQ(b.record(), "SAUVEGARDE\n");
  EXPECT_FALSE(b.receiver_held());

  // The stop ends the output; the released sender ends the waiting request at once.
  backend::stop_backend(*b.control(), kLimit.count());
  EXPECT_FALSE(waiting.get());
  EXPECT_LT(Clock::now() - start, long_wait);
  EXPECT_EQ(b.record(), "SAUVEGARDE\nARRET\n#EOF\n#BYE\n");
  EXPECT_TRUE(b.receiver_held());
}

TEST_F(BackendControlTest, RequestAfterTheOutputEndedFailsAtOnce) {
  StandIn b(dir_, {"--exit-now"});
  ASSERT_TRUE(wait_until([&] { return b.output_ended(); }));
  const auto long_wait = seconds(600);
  const auto start = Clock::now();
  // The write meets a closed pipe (EPIPE, no signal) and the receive a disconnected channel.
  EXPECT_FALSE(backend::request_backup(b.control(), long_wait));
  EXPECT_LT(Clock::now() - start, long_wait);
  EXPECT_TRUE(b.receiver_held());
}

// How long each stop and wait lasts, read on a clock in which only the program's waits pass time:
// a backend that ignores "ARRET" and never answers a backup shows each limit whole.
TEST_F(BackendControlTest, EachStopAndWaitLastsItsOwnTime) {
  using std::chrono::milliseconds;
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::function<void(StandIn& b)> act;
    fake::FakeClock::Duration expected;
  };
  const Case cases[] = {
      {"quit",
       {"--on-eof", "hang"},
       [](StandIn& b) {
         auto app = fake::FakeApp::create();
         app->manage(b.control());
         backend::finish_safe_close(app);
         EXPECT_EQ(app->log->entries(), std::vector<std::string>{"exit 0"});
       },
       seconds(90)},
      {"restart the backend asked for",
       {"--on-eof", "hang"},
       [](StandIn& b) {
         auto app = fake::FakeApp::create();
         // The restart never returns, as the real one ends the process.
         std::thread([app, control = b.control()] {
           backend::restart_after_backend_request(app, control);
         }).detach();
         EXPECT_TRUE(app->log->wait_for("restart"));
       },
       seconds(90)},
      {"update installation",
       {"--on-eof", "hang"},
       [](StandIn& b) { backend::stop_backend_for_update(b.control()); },
       seconds(120)},
      {"backup",
       {"--backup", "none"},
       [](StandIn& b) { EXPECT_FALSE(updates::spawn_backup(b.control()).get()); },
       seconds(1800)},
  };
  for (const auto& c : cases) {
    const fs::path dir = dir_ / std::to_string(&c - cases);
    fs::create_directory(dir);
    StandIn b(dir, c.options);
    fake::FakeClock clock;
    c.act(b);
    // A stop that polls may overshoot its limit by less than one look at the backend.
    EXPECT_GE(clock.elapsed(), c.expected) << c.name;
    EXPECT_LT(clock.elapsed(), c.expected + milliseconds(250)) << c.name;
  }
}

TEST_F(BackendControlTest, StopSeesTheBackendEndWithinAQuarterOfASecond) {
  using std::chrono::milliseconds;
  StandIn b(dir_, {"--on-eof", "hang"});
  fake::FakeClock clock;
  const auto ends_at = seconds(10) + milliseconds(100);
  bool ended = false;
  clock.on_advance = [&](fake::FakeClock::Duration elapsed) {
    if (ended || elapsed < ends_at) return;
    ended = true;
    ASSERT_EQ(kill(b.pid(), SIGKILL), 0);
    // Dead but left for the stop to reap.
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(b.pid()), &info, WEXITED | WNOWAIT), 0);
  };
  backend::stop_backend(*b.control(), 90);
  EXPECT_TRUE(ended);
  EXPECT_TRUE(reaped(b.pid()));
  EXPECT_LE(clock.elapsed(), ends_at + milliseconds(250));
}

TEST(BackendControlDeath, AnOverflowingStopDeadlineEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  platform::ProcessSpec spec;
  spec.program = "/bin/true";
  auto spawned = platform::spawn_process(spec);
  ASSERT_TRUE(spawned.ok()) << spawned.error();
  spawned->child.wait();
  BackendControl control;
  control.child.exchange(std::move(spawned->child));
  EXPECT_DEATH(backend::stop_backend(control, std::numeric_limits<std::uint64_t>::max()),
               "deadline");
}

// The channel on its own.

TEST(BackupChannel, KeepsTextsInOrderUntilAsked) {
  auto [sender, receiver] = backend::make_backup_channel();
  EXPECT_TRUE(sender.send("SAUVEGARDE_OK"));
  EXPECT_TRUE(sender.send("SAUVEGARDE_ECHEC"));
  const auto soon = [] { return Clock::now() + std::chrono::milliseconds(50); };
  EXPECT_EQ(receiver.receive_until(soon()), "SAUVEGARDE_OK");
  EXPECT_EQ(receiver.receive_until(soon()), "SAUVEGARDE_ECHEC");
  EXPECT_EQ(receiver.receive_until(soon()), std::nullopt);  // time-out

  std::thread later([&] { sender.send("late"); });
  EXPECT_EQ(receiver.receive_until(Clock::now() + kLimit), "late");
  later.join();
}

TEST(BackupChannel, ReleasedSenderDisconnectsOnceTheQueueIsEmpty) {
  auto [sender, receiver] = backend::make_backup_channel();
  sender.send("queued");
  auto waiting = std::async(std::launch::async, [&] {
    auto first = receiver.receive_until(Clock::now() + kLimit);
    // Blocks on the empty channel until the sender goes, then reports at once.
    auto second = receiver.receive_until(Clock::now() + seconds(600));
    return std::pair(first, second);
  });
  { auto released = std::move(sender); }
  const auto start = Clock::now();
  auto [first, second] = waiting.get();
  EXPECT_EQ(first, "queued");
  EXPECT_EQ(second, std::nullopt);
  EXPECT_LT(Clock::now() - start, seconds(600));
}

TEST(BackupChannel, SendFailsWithoutReceiverAndAssignmentReleasesTheOldEnd) {
  auto one = backend::make_backup_channel();
  auto two = backend::make_backup_channel();
  one.sender = std::move(two.sender);
  EXPECT_EQ(one.receiver.receive_until(Clock::now() + seconds(600)), std::nullopt);
  EXPECT_TRUE(one.sender.send("to two"));
  EXPECT_EQ(two.receiver.receive_until(Clock::now() + kLimit), "to two");

  { auto released = std::move(two.receiver); }
  EXPECT_FALSE(one.sender.send("nobody"));
}

}  // namespace
