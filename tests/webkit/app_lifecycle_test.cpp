// The application's life as a process: the setup hook, exit codes, the end after the last
// window, a second launch, a restart. Each scenario runs in a child process of this program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "platform/app.h"
#include "platform/gtk/gtk_app.h"
#include "platform/gtk/web_window.h"
#include "support/engine.h"
#include "support/layer_support.h"

// The environment the children are spawned with, so each inherits the scenario and marks variables
// set in this process.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// When this variable is set, main runs that scenario instead of the tests; start_child sets it
// only around a spawn.
constexpr const char* kScenarioVar = "OMB_LIFECYCLE_SCENARIO";
constexpr const char* kIdentifier = "org.ombelune.lifecycle-test";

fs::path g_home;

std::string env_or(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v ? v : fallback;
}

void write_file(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

platform::Status open_window(platform::App& app, const std::string& page = "index.html",
                             platform::TitleHandler on_title = {}) {
  platform::WindowDesc desc;
  desc.label = "principale";
  desc.url = page;
  desc.title = "lifecycle";
  desc.on_title_changed = std::move(on_title);
  auto built = app.build_window(std::move(desc));
  if (!built) return platform::Error{built.error()};
  return {};
}

// The child side: one scenario, then the loop; the process ends inside it.
[[noreturn]] void run_scenario(const std::string& scenario) {
  auto builder = platform::new_app_builder();
  // Marker files go where the parent's OMB_LIFECYCLE_MARKS points, which main sets to the private
  // home.
  fs::path marks = env_or("OMB_LIFECYCLE_MARKS", "/tmp");
  // On a second launch, the first instance writes the new launch's last argument and working
  // directory, then exits with 3.
  builder->register_single_instance(
      [marks](const platform::AppHandle& app, std::vector<std::string> args, std::string cwd) {
        write_file(marks / "handoff", args.back() + "|" + cwd);
        app->exit(3);
      });
  builder->register_window_state(platform::WindowStateOptions{{"principale"}});
  builder->register_process();
  builder->set_setup([scenario, marks](platform::App& app) -> platform::Status {
    // Returning an error from setup ends the child by SIGABRT with this text on its stderr, as the
    // setup-error test expects.
    if (scenario == "setup-error") return platform::Error{"no main window today"};
    if (scenario == "store" || scenario == "read") {
      // The page says through its title what it stored or found; the process then ends as
      // the program does after a quit.
      return open_window(
          app, scenario + ".html",
          [marks, scenario, handle = app.handle()](platform::Window&, const std::string& title) {
            // Titles without the prefix, such as the page's first title x, are ignored; substr(5)
            // drops the five characters of the prefix and keeps the stored value.
            if (title.rfind("fait:", 0) != 0) return;
            write_file(marks / (scenario + ".result"), title.substr(5));
            handle->exit(0);
          });
    }
    if (auto status = open_window(app); !status) return status;
    // The pid makes the file non-empty, which is what wait_for_file waits for.
    write_file(marks / (scenario + ".ready"), std::to_string(getpid()));
    auto handle = app.handle();
    if (scenario == "exit-from-thread") {
      // Exits from a thread other than the main one; the test expects exit code 7.
      std::thread([handle] { handle->exit(7); }).detach();
    } else if (scenario == "last-window") {
      auto w = dynamic_cast<platform::gtk::WebWindow*>(app.get_window("principale").get());
      gtk_window_close(w->toplevel());
    } else if (scenario == "restart") {
      // The first run finds no marker, leaves an empty one and restarts from a thread. The
      // relaunched process finds the marker and fills it in before exiting with 5. Because of that
      // empty marker, the parent waits for content, not just existence.
      if (fs::exists(marks / "restarted")) {
        std::string cmdline = read_file("/proc/self/cmdline");
        // /proc/self/cmdline separates arguments with NUL, so the program path followed by again
        // becomes the path, a space, again and a trailing space, which the search for " again "
        // relies on.
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        write_file(marks / "restarted", std::to_string(getpid()) + "|" + cmdline);
        handle->exit(5);
      } else {
        write_file(marks / "restarted", "");
        std::thread([handle] { handle->restart(); }).detach();
      }
    } else if (scenario == "restart-to-draw") {
      if (fs::exists(marks / "redrawn")) {
        const char* renderer = std::getenv("OMBELUNE_RENDERER");
        write_file(marks / "redrawn",
                   std::to_string(getpid()) + "|" + (renderer ? renderer : "(unset)"));
        handle->exit(5);
      } else {
        write_file(marks / "redrawn", "");
        // Reports the drawing failure before the restart. The relaunched process must then come up
        // with the renderer variable set to cpu, although the parent spawned it with gpu.
        static_cast<platform::gtk::GtkApp&>(app).drawing_failed();
        std::thread([handle] { handle->restart(); }).detach();
      }
    }
    // "wait": stays until a second launch hands over (exit 3).
    return {};
  });
  platform::AppConfig config;
  config.identifier = kIdentifier;
  // store.html puts a value in local storage and reports it through its title, while read.html
  // only reads it back. A match in a second process shows the storage outlived the first.
  config.assets = std::make_shared<layer_test::MapAssets>(std::map<std::string, std::string>{
      {"/index.html", "<!doctype html><title>x</title>x"},
      {"/store.html",
       "<!doctype html><title>x</title><script>localStorage.setItem('ombelune.demarrage',"
       " '{\"jeton\":\"t1\"}'); document.title = 'fait:' +"
       " localStorage.getItem('ombelune.demarrage');</script>"},
      {"/read.html",
       "<!doctype html><title>x</title><script>document.title = 'fait:' +"
       " localStorage.getItem('ombelune.demarrage');</script>"}});
  auto app = builder->build(config);
  if (!app) {
    std::fprintf(stderr, "build failed: %s\n", app.error().c_str());
    // _exit skips atexit handlers in the child; the message has already gone to stderr, which
    // start_child sends to a file.
    _exit(100);
  }
  builder->run(app.value());
  std::abort();  // run() does not return
}

struct Outcome {
  int exit_code = -1;  // -1 when ended by a signal
  int signal = 0;
};

// Runs this same binary again, found through /proc/self/exe, with one extra argument. The scenario
// variable is set just for the spawn, and the child's stderr goes to scenario.stderr in the
// private home, created with mode 0600.
pid_t start_child(const std::string& scenario, const std::string& extra_arg) {
  setenv(kScenarioVar, scenario.c_str(), 1);
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::vector<char*> argv = {self.data(), const_cast<char*>(extra_arg.c_str()), nullptr};
  pid_t pid = 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::string err = (g_home / (scenario + ".stderr")).string();
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  EXPECT_EQ(posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  unsetenv(kScenarioVar);
  return pid;
}

// Waits for the child without blocking forever: generous, never a fixed sleep.
Outcome wait_child(pid_t pid) {
  Outcome out;
  int status = 0;
  // waitpid with WNOHANG returns 0 while the child still runs, so the loop ends once it is reaped.
  // On timeout, the child is killed and reaped so it leaves no zombie, and the outcome keeps exit
  // code -1.
  if (!engine_test::run_until([&] { return waitpid(pid, &status, WNOHANG) != 0; })) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    ADD_FAILURE() << "child did not end in time";
    return out;
  }
  if (WIFEXITED(status)) out.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) out.signal = WTERMSIG(status);
  return out;
}

bool wait_for_file(const fs::path& path) {
  return engine_test::run_until([&] { return fs::exists(path) && !read_file(path).empty(); });
}

class LifecycleTest : public ::testing::Test {
 protected:
  // Removes the previous test's marker files so stale ones cannot satisfy a wait; folders such as
  // runtime stay.
  void SetUp() override {
    for (auto& entry : fs::directory_iterator(g_home))
      if (entry.is_regular_file()) fs::remove(entry.path());
  }
};

TEST_F(LifecycleTest, ExitCodesOfTheProcess) {
  struct Case {
    std::string scenario;
    int exit_code;
  };
  for (const auto& c : std::vector<Case>{{"exit-from-thread", 7}, {"last-window", 0}}) {
    SCOPED_TRACE(c.scenario);
    Outcome out = wait_child(start_child(c.scenario, "arg"));
    EXPECT_EQ(out.signal, 0);
    EXPECT_EQ(out.exit_code, c.exit_code);
    EXPECT_TRUE(fs::exists(g_home / (c.scenario + ".ready")));
  }
}

// What the startup page keeps in local storage (its background picture's record) is there again
// in the next run of the program.
TEST_F(LifecycleTest, LocalStorageSurvivesTheEndOfTheProcess) {
  Outcome stored = wait_child(start_child("store", "arg"));
  EXPECT_EQ(stored.exit_code, 0);
  ASSERT_EQ(read_file(g_home / "store.result"), "{\"jeton\":\"t1\"}");
  // A second process on the same private home must read what the first stored.
  Outcome read = wait_child(start_child("read", "arg"));
  EXPECT_EQ(read.exit_code, 0);
  EXPECT_EQ(read_file(g_home / "read.result"), "{\"jeton\":\"t1\"}");
}

TEST_F(LifecycleTest, SetupErrorEndsTheProcessAbnormallyWithAReport) {
  Outcome out = wait_child(start_child("setup-error", "arg"));
  EXPECT_EQ(out.signal, SIGABRT);
  EXPECT_NE(read_file(g_home / "setup-error.stderr").find("no main window today"),
            std::string::npos);
}

TEST_F(LifecycleTest, SecondLaunchHandsOverAndEndsAtOnce) {
  // The second launch starts only after the first has written its ready file and so holds the
  // single instance.
  pid_t first = start_child("wait", "first");
  ASSERT_TRUE(wait_for_file(g_home / "wait.ready"));
  Outcome second = wait_child(start_child("wait", "second"));
  EXPECT_EQ(second.exit_code, 0);
  Outcome out = wait_child(first);
  EXPECT_EQ(out.exit_code, 3) << "the first instance heard of the second launch";
  // The working directory is this process's, since posix_spawn children inherit it.
  EXPECT_EQ(read_file(g_home / "handoff"), "second|" + fs::current_path().string());
}

TEST_F(LifecycleTest, RestartStartsTheSameProgramAfterReleasingTheInstance) {
  pid_t first = start_child("restart", "again");
  Outcome out = wait_child(first);
  EXPECT_EQ(out.exit_code, 0);
  // The new process, detached, took the single instance and wrote its pid.
  ASSERT_TRUE(wait_for_file(g_home / "restarted"));
  pid_t second = std::atoi(read_file(g_home / "restarted").c_str());
  EXPECT_NE(second, first);
  std::string restarted = read_file(g_home / "restarted");
  EXPECT_NE(restarted.find(" again "), std::string::npos) << "same arguments: " << restarted;
  // It ends by itself (exit 5); wait until it is gone so nothing outlives the test.
  EXPECT_TRUE(engine_test::run_until([&] { return kill(second, 0) != 0; }));
}

// A window that could not draw: the program starts again on the CPU renderer, whatever the
// user's environment said.
TEST_F(LifecycleTest, RestartAfterADrawingFailureUsesTheCpuRenderer) {
  // Set only around the spawn, so the first child inherits gpu and later tests do not.
  setenv("OMBELUNE_RENDERER", "gpu", 1);
  pid_t first = start_child("restart-to-draw", "again");
  unsetenv("OMBELUNE_RENDERER");
  EXPECT_EQ(wait_child(first).exit_code, 0);
  ASSERT_TRUE(wait_for_file(g_home / "redrawn"));
  const std::string redrawn = read_file(g_home / "redrawn");
  EXPECT_EQ(redrawn.substr(redrawn.find('|') + 1), "cpu");
  const pid_t second = std::atoi(redrawn.c_str());
  EXPECT_TRUE(engine_test::run_until([&] { return kill(second, 0) != 0; }));
}

}  // namespace

int main(int argc, char** argv) {
  // A child spawned by start_child has the scenario variable and never reaches the test runner;
  // run_scenario does not return.
  if (const char* scenario = std::getenv(kScenarioVar)) run_scenario(scenario);
  g_home = layer_test::use_private_home();
  fs::path runtime = g_home / "runtime";
  fs::create_directories(runtime);
  // The runtime folder gets mode 0700 and is handed to children as XDG_RUNTIME_DIR.
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  setenv("OMB_LIFECYCLE_MARKS", g_home.c_str(), 1);
  ::testing::InitGoogleTest(&argc, argv);
  int result = RUN_ALL_TESTS();
  std::error_code ec;
  // The error_code overload keeps a failed cleanup from throwing, so the tests' result is returned
  // either way.
  fs::remove_all(g_home.parent_path(), ec);
  return result;
}
