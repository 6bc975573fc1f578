// Single instance between real processes. This program is its own second launch: started with
// "--launch IDENTIFIER ARGS...", it acquires the instance and exits 0 when it handed over (a
// second launch), kFirstInstanceCode when it became the first instance, or kRefusedCode when
// no private place for the lock could be had. Its cache folder is $XDG_CACHE_HOME, as the
// application's is.
// Needs no display: only the GLib main context runs here.
#include "platform/gtk/single_instance.h"

#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/engine.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using engine_test::run_until;
using platform::gtk::SingleInstance;

constexpr int kFirstInstanceCode = 10;
constexpr int kRefusedCode = 11;
constexpr int kTokenLeftCode = 12;  // a launcher's token still in the environment after taking it

fs::path cache_folder() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  return cache ? cache : "";
}

int launch_main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  const platform::gtk::ActivationToken token = platform::gtk::take_activation_token();
  if (std::getenv("XDG_ACTIVATION_TOKEN") || std::getenv("DESKTOP_STARTUP_ID"))
    return kTokenLeftCode;
  auto instance = SingleInstance::acquire(
      argv[2], args, token, [](auto) {}, cache_folder());
  if (!instance) {
    std::fprintf(stderr, "%s\n", instance.error().c_str());
    return kRefusedCode;
  }
  return *instance ? kFirstInstanceCode : 0;
}

struct Handoff {
  std::vector<std::string> args;
  std::string cwd;
  platform::gtk::ActivationToken token;
  std::thread::id thread;
};

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = folder_.path();
    runtime_ = root_ / "runtime";
    cache_ = root_ / "cache";
    work_ = root_ / "work folder é";
    fs::create_directories(runtime_);
    fs::create_directories(work_);
    ::chmod(runtime_.c_str(), 0700);
    for (const char* name : {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME"})
      if (const char* old = std::getenv(name)) saved_env_[name] = old;
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    ::setenv("XDG_CACHE_HOME", cache_.c_str(), 1);
    static int count = 0;
    id_ = "omb-test." + std::to_string(::getpid()) + "." + std::to_string(++count);
  }
  void TearDown() override {
    for (const char* name : {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME"}) {
      if (saved_env_.count(name)) {
        ::setenv(name, saved_env_[name].c_str(), 1);
      } else {
        ::unsetenv(name);
      }
    }
  }

  platform::Result<std::unique_ptr<SingleInstance>> try_acquire() {
    return SingleInstance::acquire(
        id_, {"first"}, {},
        [this](platform::gtk::Handover h) {
          handoffs_.push_back({std::move(h.args), std::move(h.cwd), std::move(h.token),
                               std::this_thread::get_id()});
        },
        cache_folder());
  }

  // This process as an instance: the first, or nullptr after a hand-over.
  std::unique_ptr<SingleInstance> acquire_here() {
    auto instance = try_acquire();
    if (!instance) {
      ADD_FAILURE() << instance.error();
      return nullptr;
    }
    return std::move(*instance);
  }

  // Starts this program as another launch, in `cwd`, with `extra` arguments and `env` added
  // to its environment.
  pid_t spawn_launch(const std::vector<std::string>& extra, const fs::path& cwd,
                     const std::map<std::string, std::string>& env = {}) {
    std::vector<std::string> args{"/proc/self/exe", "--launch", id_};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
      for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
      if (::chdir(cwd.c_str()) != 0) ::_exit(99);
      ::execv("/proc/self/exe", argv.data());
      ::_exit(98);
    }
    return pid;
  }

  // Waits for the launch to end while this process serves its main loop; its exit code.
  int wait_launch(pid_t pid) {
    int status = 0;
    bool ended = run_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; });
    if (!ended) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << "the launch did not end";
      return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  int run_launch(const std::vector<std::string>& extra = {},
                 const std::map<std::string, std::string>& env = {}) {
    return wait_launch(spawn_launch(extra, work_, env));
  }

  // Sends `text` as a hand-over of its own, as another build's launch would.
  void send_raw(const std::string& text) {
    int fd = connect_raw();
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), ssize_t(text.size()));
    ::close(fd);
  }

  int connect_raw() {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    socket_path().string().copy(addr.sun_path, sizeof(addr.sun_path) - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  fs::path socket_path() const { return runtime_ / (id_ + ".sock"); }
  fs::path lock_path() const { return runtime_ / (id_ + ".lock"); }

  test_support::TempFolder folder_{"omb-single"};
  fs::path root_, runtime_, cache_, work_;
  std::map<std::string, std::string> saved_env_;
  std::string id_;
  std::vector<Handoff> handoffs_;
};

TEST_F(SingleInstanceTest, SecondLaunchHandsOverArgumentsAndFolderThenEnds) {
  auto first = acquire_here();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(run_launch({"a b", "--flag", "é"}), 0);
  ASSERT_TRUE(run_until([&] { return handoffs_.size() == 1; }));
  const auto& h = handoffs_[0];
  EXPECT_EQ(h.args,
            (std::vector<std::string>{"/proc/self/exe", "--launch", id_, "a b", "--flag", "é"}));
  EXPECT_EQ(fs::path(h.cwd), fs::canonical(work_));
  EXPECT_EQ(h.thread, std::this_thread::get_id());

  // A second hand-over works as well as the first.
  EXPECT_EQ(run_launch({"again"}), 0);
  ASSERT_TRUE(run_until([&] { return handoffs_.size() == 2; }));
  EXPECT_EQ(handoffs_[1].args.back(), "again");
}

// The launcher's token for raising the window goes with the hand-over, and leaves the second
// launch's environment. What is not a token is dropped; the launch still counts.
TEST_F(SingleInstanceTest, LaunchersTokenTravelsWithTheHandover) {
  auto first = acquire_here();
  ASSERT_NE(first, nullptr);
  const std::string wayland = "mutter-0e2c9f1a-0c7d-4d5e-9c3b-5f1e2d3c4b5a";
  const std::string x11 = "gnome-shell-1234-host-ombelune-desktop-3_TIME98765";
  struct Case {
    std::string name;
    std::map<std::string, std::string> env;
    std::string xdg_activation, startup_id;
  };
  const std::vector<Case> cases = {
      {"none", {}, "", ""},
      {"wayland", {{"XDG_ACTIVATION_TOKEN", wayland}}, wayland, ""},
      {"x11", {{"DESKTOP_STARTUP_ID", x11}}, "", x11},
      {"both", {{"XDG_ACTIVATION_TOKEN", wayland}, {"DESKTOP_STARTUP_ID", x11}}, wayland, x11},
      {"empty", {{"XDG_ACTIVATION_TOKEN", ""}}, "", ""},
      {"not printable", {{"XDG_ACTIVATION_TOKEN", "a b"}, {"DESKTOP_STARTUP_ID", "x\ty"}}, "", ""},
      {"too long", {{"XDG_ACTIVATION_TOKEN", std::string(1025, 't')}}, "", ""},
      {"longest", {{"XDG_ACTIVATION_TOKEN", std::string(1024, 't')}}, std::string(1024, 't'), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    handoffs_.clear();
    EXPECT_EQ(run_launch({c.name}, c.env), 0);
    ASSERT_TRUE(run_until([&] { return handoffs_.size() == 1; }));
    EXPECT_EQ(handoffs_[0].args.back(), c.name);
    EXPECT_EQ(handoffs_[0].token.xdg_activation, c.xdg_activation);
    EXPECT_EQ(handoffs_[0].token.startup_id, c.startup_id);
  }
}

// Hand-overs of other builds: one without the token fields (older) and ones whose token fields
// are not tokens are launches all the same, without a token.
TEST_F(SingleInstanceTest, HandoverWithoutOrWithABadTokenStillCounts) {
  auto first = acquire_here();
  ASSERT_NE(first, nullptr);
  const std::vector<std::string> messages = {
      R"({"args": ["older"], "cwd": "/"})",
      R"({"args": ["number"], "cwd": "/", "xdg_activation_token": 7, "desktop_startup_id": null})",
      R"({"args": ["control"], "cwd": "/", "xdg_activation_token": "a\u0001b"})",
      R"({"args": ["newer"], "cwd": "/", "xdg_activation_token": "tok", "unknown": {"x": 1}})",
  };
  for (const auto& text : messages) send_raw(text);
  ASSERT_TRUE(run_until([&] { return handoffs_.size() == messages.size(); })) << [&] {
    std::string got;
    for (const auto& h : handoffs_) got += h.args.back() + " ";
    return got;
  }();
  std::map<std::string, std::string> tokens;
  for (const auto& h : handoffs_) {
    EXPECT_TRUE(h.token.startup_id.empty());
    tokens[h.args.back()] = h.token.xdg_activation;
  }
  EXPECT_EQ(tokens, (std::map<std::string, std::string>{
                        {"older", ""}, {"number", ""}, {"control", ""}, {"newer", "tok"}}));
}

TEST_F(SingleInstanceTest, AfterReleaseTheNextProcessIsFirst) {
  auto first = acquire_here();
  ASSERT_NE(first, nullptr);
  first->release();
  EXPECT_FALSE(fs::exists(socket_path()));
  EXPECT_EQ(run_launch(), kFirstInstanceCode);
  // That process released everything as it ended, so this one can be first again.
  auto again = acquire_here();
  EXPECT_NE(again, nullptr);
  EXPECT_EQ(run_launch(), 0);
  EXPECT_TRUE(run_until([&] { return handoffs_.size() == 1; }));
}

TEST_F(SingleInstanceTest, StaleSocketFromACrashIsReplaced) {
  {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    socket_path().string().copy(addr.sun_path, sizeof(addr.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ::close(fd);  // the file stays, nobody listens
  }
  auto first = acquire_here();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(run_launch({"x"}), 0);
  EXPECT_TRUE(run_until([&] { return handoffs_.size() == 1; }));
}

TEST_F(SingleInstanceTest, SilentOrBadClientsDoNotStopHandoffs) {
  auto first = acquire_here();
  ASSERT_NE(first, nullptr);
  int silent = connect_raw();
  ASSERT_GE(silent, 0);
  const std::string bad[] = {"not json", R"({"args": "x", "cwd": "/"})", R"({"args": [1]})"};
  for (const auto& text : bad) {
    int fd = connect_raw();
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), ssize_t(text.size()));
    ::close(fd);
  }
  // Well-formed but far too long: dropped, not read to the end. Sent from a thread because the
  // listener only reads while this thread runs the main loop.
  int big = connect_raw();
  ASSERT_GE(big, 0);
  std::atomic<bool> sent{false};
  std::thread sender([big, &sent] {
    std::string text = R"({"cwd": "/", "args": [")" + std::string(4 << 20, 'x') + R"("]})";
    (void)!::send(big, text.data(), text.size(), MSG_NOSIGNAL);
    ::close(big);
    sent = true;
  });
  EXPECT_EQ(run_launch({"good"}), 0);
  ASSERT_TRUE(run_until([&] { return !handoffs_.empty(); }));
  EXPECT_TRUE(run_until([&] { return sent.load(); }));
  sender.join();
  // A launch after all of them: its hand-over comes after anything they could have caused.
  EXPECT_EQ(run_launch({"after"}), 0);
  ASSERT_TRUE(run_until([&] { return handoffs_.size() >= 2; }));
  ASSERT_EQ(handoffs_.size(), 2u);
  EXPECT_EQ(handoffs_[0].args.back(), "good");
  EXPECT_EQ(handoffs_[1].args.back(), "after");
  ::close(silent);
}

// Clients that never finish, more than the process has descriptors for: the listener waits for
// room instead of trying again at every turn of the main loop, so work of a lower priority
// (GTK's drawing) still runs; hand-overs go on once they have gone.
TEST_F(SingleInstanceTest, ClientsBeyondTheDescriptorLimitDoNotTakeTheMainLoop) {
  auto first = acquire_here();
  ASSERT_NE(first, nullptr);
  std::vector<int> clients;  // fewer than the listen queue holds, so no connect waits
  for (int i = 0; i < 12; ++i) {
    int fd = connect_raw();
    ASSERT_GE(fd, 0);
    clients.push_back(fd);
  }
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  int lowest_free = ::dup(0);
  ::close(lowest_free);
  rlimit lowered = before;
  lowered.rlim_cur = static_cast<rlim_t>(lowest_free + 2);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  int turns = 0;
  guint idle = g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      +[](gpointer data) -> gboolean { return ++*static_cast<int*>(data), G_SOURCE_CONTINUE; },
      &turns, nullptr);
  // The listener hangs up on a silent client after its read timeout: a loop that only turns
  // for the listener would give the idle nothing until then.
  auto hung_up = [&] {
    for (int fd : clients) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 0) > 0) return true;
    }
    return false;
  };
  EXPECT_TRUE(run_until([&] { return turns >= 10 || hung_up(); }));
  EXPECT_GE(turns, 10) << "the idle waited for the listener's timeout";
  g_source_remove(idle);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
  for (int fd : clients) ::close(fd);
  EXPECT_EQ(run_launch({"after"}), 0);
  ASSERT_TRUE(run_until([&] { return handoffs_.size() == 1; }));
  EXPECT_EQ(handoffs_[0].args.back(), "after");
}

TEST_F(SingleInstanceTest, LockHolderThatNeverAnswersStillEndsTheSecondLaunch) {
  int fd = ::open(lock_path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  EXPECT_EQ(run_launch(), 0);
  EXPECT_FALSE(fs::exists(socket_path()));
  ::close(fd);
}

constexpr uid_t kOtherUser = 65534;  // nobody

// A folder of another user's where the test can make one (as root), else nothing.
bool make_foreign_folder(const fs::path& folder) {
  if (::getuid() != 0) return false;
  fs::create_directories(folder);
  ::chmod(folder.c_str(), 0755);
  return ::chown(folder.c_str(), kOtherUser, kOtherUser) == 0;
}

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// A runtime folder that is missing or not the user's alone is never used: the lock goes to the
// user's cache folder, not to a shared folder where another user could have taken its place.
TEST_F(SingleInstanceTest, WithoutAPrivateRuntimeFolderTheLockLivesInTheUsersCache) {
  // Where a lock used to go without a runtime folder, taken first by another user (or, when
  // the test cannot act as one, by a file).
  const fs::path shared = "/tmp/" + id_ + "-" + std::to_string(::getuid());
  struct Removed {
    fs::path path;
    ~Removed() {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  } removed{shared};
  if (!make_foreign_folder(shared)) std::ofstream(shared) << "taken";
  struct Case {
    std::string name;
    std::function<bool()> spoil_runtime;  // false: cannot be set up here
  };
  const std::vector<Case> cases = {
      {"unset", [] { return ::unsetenv("XDG_RUNTIME_DIR") == 0; }},
      {"relative", [] { return ::setenv("XDG_RUNTIME_DIR", "runtime", 1) == 0; }},
      {"open to others", [this] { return ::chmod(runtime_.c_str(), 0755) == 0; }},
      {"another user's", [this] { return make_foreign_folder(runtime_); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    handoffs_.clear();
    fs::remove_all(cache_);
    fs::remove_all(runtime_);
    fs::create_directories(runtime_);
    ::chmod(runtime_.c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    if (!c.spoil_runtime()) continue;
    {
      auto first = acquire_here();
      ASSERT_NE(first, nullptr);
      const fs::path folder = cache_ / id_ / "instance";
      EXPECT_TRUE(S_ISDIR(mode_of(folder)));
      EXPECT_EQ(mode_of(folder) & 0777, 0700u);
      EXPECT_EQ(mode_of(cache_ / id_) & 0777, 0700u);
      EXPECT_TRUE(fs::exists(folder / (id_ + ".sock")));
      EXPECT_FALSE(fs::exists(runtime_ / (id_ + ".lock")));
      EXPECT_EQ(run_launch({c.name}), 0);
      ASSERT_TRUE(run_until([&] { return handoffs_.size() == 1; }));
      EXPECT_EQ(handoffs_[0].args.back(), c.name);
    }
  }
}

// When neither the runtime folder nor the cache folder gives a place for the lock that only
// this user can reach, no instance starts: two could otherwise run on the same data.
TEST_F(SingleInstanceTest, WithoutAnyPrivatePlaceNoInstanceStarts) {
  ::unsetenv("XDG_RUNTIME_DIR");
  const fs::path elsewhere = root_ / "elsewhere";
  fs::create_directories(elsewhere);
  ::chmod(elsewhere.c_str(), 0700);
  struct Case {
    std::string name;
    std::function<bool(const fs::path& cache)> spoil;  // false: cannot be set up here
    std::string reason;                                // in the error
  };
  const std::vector<Case> cases = {
      {"instance folder is a link",
       [&](const fs::path& cache) {
         fs::create_directories(cache / id_);
         fs::create_directory_symlink(elsewhere, cache / id_ / "instance");
         return true;
       },
       "a link"},
      {"instance folder is another user's",
       [&](const fs::path& cache) { return make_foreign_folder(cache / id_ / "instance"); },
       "another user"},
      {"application's cache folder is another user's",
       [&](const fs::path& cache) { return make_foreign_folder(cache / id_); }, ""},
      {"application's cache folder open to all",
       [&](const fs::path& cache) {
         fs::create_directories(cache / id_);
         return ::chmod((cache / id_).c_str(), 0777) == 0;
       },
       "writable by other users"},
      {"cache folder is a file",
       [&](const fs::path& cache) {
         std::ofstream(cache) << "not a folder";
         return true;
       },
       ""},
      {"no cache folder", [&](const fs::path&) { return ::unsetenv("XDG_CACHE_HOME") == 0; },
       "no cache folder"},
      {"too deep for a socket",
       [&](const fs::path& cache) {
         return ::setenv("XDG_CACHE_HOME", (cache / std::string(90, 'x')).c_str(), 1) == 0;
       },
       "too long"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path cache = root_ / ("cache-" + std::to_string(++n));
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    if (!c.spoil(cache)) continue;
    auto here = try_acquire();
    ASSERT_FALSE(here.ok());
    EXPECT_NE(here.error().find(c.reason), std::string::npos) << here.error();
    EXPECT_EQ(run_launch(), kRefusedCode);
    EXPECT_TRUE(fs::is_empty(elsewhere)) << "nothing was made through the link";
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--launch") == 0) return launch_main(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
