// The channel on which the web processes ask about main-frame navigations: private to the
// program, deaf to anyone without the secret, and failing closed when the answer is late.
#include "platform/gtk/navigation_channel.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/gtk/web_process/wire.h"
#include "support/engine.h"
#include "support/layer_program.h"

namespace {

using layer_test::app_url;
using layer_test::eval_json;
using layer_test::foreign_url;
using layer_test::js_string;
using layer_test::location;
using layer_test::navigate_later;
using layer_test::NavigationLog;
using layer_test::server;
using layer_test::wait_until;
namespace wire = platform::gtk::wire;

bool application_page(const std::string& href) {
  return href.rfind("ombelune:", 0) == 0 || href.rfind(app_url("/allowed/"), 0) == 0;
}

// What this program and its web processes, which inherit it, write on standard error: passed
// on as it comes, and kept, so that a test can wait for a line of the navigation module.
class ErrorStream {
 public:
  // Before the first web process starts.
  void capture() {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    int original = fcntl(2, F_DUPFD_CLOEXEC, 3);
    ASSERT_GE(original, 0);
    ASSERT_EQ(dup2(fds[1], 2), 2);  // the copy on 2 is inherited; fds[1] is not
    close(fds[1]);
    std::thread([this, in = fds[0], original] {
      char buffer[4096];
      ssize_t n;
      while ((n = read(in, buffer, sizeof buffer)) > 0) {
        (void)!write(original, buffer, static_cast<std::size_t>(n));
        std::lock_guard<std::mutex> lock(mutex_);
        text_.append(buffer, static_cast<std::size_t>(n));
        changed_.notify_all();
      }
    }).detach();
  }
  // Blocks the calling thread until `line` has been written.
  bool wait_for(const std::string& line) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, engine_test::kPatience,
                             [&] { return text_.find(line) != std::string::npos; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string text_;
};

ErrorStream g_errors;

int connect_to_channel() {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string path = platform::gtk::navigation_channel_path().string();
  std::memcpy(address.sun_path, path.data(), path.size());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  return fd;
}

// Turns the main loop (the program answers there) until the program has closed `fd`.
bool closed_by_program(int fd) {
  return wait_until([&] {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return false;
    char c;
    return read(fd, &c, 1) == 0;
  });
}

class ChannelTest : public layer_test::WindowTest {};

// First in this program (tests run in the order they are written): the first web process
// greets the program before its first navigation is decided, so a first window opened directly
// on another address reaches its handler instead of being refused as if the checks were off.
TEST_F(ChannelTest, TheFirstNavigationOfTheProgramIsAsked) {
  ASSERT_FALSE(platform::gtk::navigation_checks_running());
  NavigationLog log;
  log.allows = application_page;
  platform::WindowDesc desc;
  desc.label = "premiere";
  desc.url_kind = platform::WindowDesc::UrlKind::external;
  desc.url = foreign_url("/first-page");
  desc.on_navigation = log.handler();
  auto built = layer_test::app()->build_window(std::move(desc));
  ASSERT_TRUE(built.ok()) << built.error();
  labels_.push_back("premiere");
  EXPECT_TRUE(wait_until([&] { return log.count(foreign_url("/first-page")) == 1; }));
  EXPECT_TRUE(server().requests_for("127.0.0.2", "/first-page").empty());
}

TEST_F(ChannelTest, ChannelIsInAFolderOfTheUsersOwn) {
  auto socket_path = platform::gtk::navigation_channel_path();
  ASSERT_FALSE(socket_path.empty());
  struct stat folder {};
  ASSERT_EQ(stat(socket_path.parent_path().c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  EXPECT_EQ(folder.st_uid, geteuid());
}

// Peers that do not know the secret, or do not follow the format, are hung up on and never
// reach a handler; the web processes go on being answered.
TEST_F(ChannelTest, StrangersAreHungUpOnAndTheChecksGoOn) {
  NavigationLog log;
  log.allows = application_page;
  auto w = open_logged("index.html", log);
  ASSERT_TRUE(w);
  std::uint64_t page = webkit_web_view_get_page_id(layer_test::view_of(w));

  struct Case {
    std::string name;
    std::string bytes;
  };
  std::vector<Case> cases = {
      {"wrong secret", wire::hello(std::string(64, '0'))},
      {"empty secret", wire::hello("")},
      {"question before the greeting", wire::ask(1, page, foreign_url("/asked-by-a-stranger"))},
      {"answer before the greeting", wire::answer(1, true)},
      {"unknown kind", wire::frame("Zabc")},
      {"empty frame", wire::frame("")},
      {"frame above the limit", std::string("\xff\xff\xff\xff", 4) + "H"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int fd = connect_to_channel();
    ASSERT_EQ(send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(c.bytes.size()));
    EXPECT_TRUE(closed_by_program(fd));
    close(fd);
  }
  // Half a frame, then gone; and a peer that says nothing at all.
  for (const std::string& bytes : {std::string("\0\0", 2), std::string()}) {
    int fd = connect_to_channel();
    if (!bytes.empty()) send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    close(fd);
  }

  navigate_later(w, foreign_url("/refused"));
  ASSERT_TRUE(wait_until([&] { return log.count(foreign_url("/refused")) == 1; }));
  navigate_later(w, app_url("/allowed/page"));
  EXPECT_TRUE(wait_until([&] { return location(w) == js_string(app_url("/allowed/page")); }));
  EXPECT_EQ(log.seen,
            (std::vector<std::string>{"ombelune://localhost/index.html", foreign_url("/refused"),
                                      app_url("/allowed/page")}));
  EXPECT_TRUE(server().requests_for("127.0.0.2", "/refused").empty());
}

// A local process of the same user that does not know the secret gets little before it greets:
// a greeting above a greeting's size or a silent connection are hung up on, and connections
// that never greet, more than the process has descriptors for, do not take the main loop:
// timers run, and the checks go on answering.
TEST_F(ChannelTest, PeersThatDoNotGreetCannotHoldTheProgram) {
  NavigationLog log;
  log.allows = application_page;
  auto w = open_logged("index.html", log);
  ASSERT_TRUE(w);

  // A silent peer, then one that announces 64 MiB and sends a first part of it: that one is
  // hung up on as soon as its header is read, while the silent one is still waiting; the
  // silent one is hung up on after a while.
  int silent = connect_to_channel();
  {
    int fd = connect_to_channel();
    std::string header = std::string("\x04\0\0\0", 4) + "H";
    ASSERT_EQ(send(fd, header.data(), header.size(), MSG_NOSIGNAL), 5);
    std::string part(1 << 16, 'x');
    send(fd, part.data(), part.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    EXPECT_TRUE(closed_by_program(fd));
    close(fd);
  }
  pollfd still{silent, POLLIN, 0};
  EXPECT_EQ(poll(&still, 1, 0), 0) << "the large greeting was read until the time limit";
  EXPECT_TRUE(closed_by_program(silent));
  close(silent);

  // Many peers that never greet, against a descriptor limit that leaves room for two more.
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  std::string path = platform::gtk::navigation_channel_path().string();
  pid_t peer = fork();
  ASSERT_GE(peer, 0);
  if (peer == 0) {  // only async-signal-safe calls from here
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    for (int i = 0; i < 200; ++i) {
      int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) break;
    }
    (void)!write(ready[1], "x", 1);
    for (;;) pause();
  }
  close(ready[1]);
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  int lowest_free = dup(0);
  close(lowest_free);
  rlimit lowered = before;
  lowered.rlim_cur = static_cast<rlim_t>(lowest_free + 2);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  // A timer of the default priority, as GTK's drawing has, still runs, again and again.
  int ticks = 0;
  guint timer = g_timeout_add(
      20, +[](gpointer data) -> gboolean { return ++*static_cast<int*>(data), G_SOURCE_CONTINUE; },
      &ticks);
  EXPECT_TRUE(wait_until([&] { return ticks >= 25; }));
  g_source_remove(timer);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
  kill(peer, SIGKILL);
  waitpid(peer, nullptr, 0);

  // The checks go on: the window's web process is answered, and a new peer is heard.
  navigate_later(w, foreign_url("/after-peers"));
  EXPECT_TRUE(wait_until([&] { return log.count(foreign_url("/after-peers")) == 1; }));
  int fd = connect_to_channel();
  std::string wrong = wire::hello(std::string(64, '0'));
  send(fd, wrong.data(), wrong.size(), MSG_NOSIGNAL);
  EXPECT_TRUE(closed_by_program(fd));
  close(fd);
  EXPECT_TRUE(server().requests_for("127.0.0.2", "/after-peers").empty());
}

// A handler that keeps the main loop until the web process has given up waiting: the navigation
// is blocked even though the handler allows it at last, and that late answer is not taken for
// the next question's.
TEST_F(ChannelTest, LateAnswersBlockAndAreNotTakenForTheNextOne) {
  NavigationLog log;
  log.allows = [](const std::string& href) {
    if (href == foreign_url("/slow")) {
      // The fault: a handler that does not return.
      EXPECT_TRUE(g_errors.wait_for("no answer from the program, blocked " + foreign_url("/slow")));
      return true;
    }
    return application_page(href);
  };
  auto w = open_logged("index.html", log);
  ASSERT_TRUE(w);
  ASSERT_EQ(eval_json(w, "(window.marker = 42)"), "42");
  auto* view = layer_test::view_of(w);

  for (const char* path : {"/slow", "/after"}) {
    SCOPED_TRACE(path);
    navigate_later(w, foreign_url(path));
    ASSERT_TRUE(wait_until([&] { return log.count(foreign_url(path)) == 1; }));
    EXPECT_TRUE(wait_until([&] { return !webkit_web_view_is_loading(view); }));
  }
  eval_json(w, "(fetch(" + js_string(foreign_url("/sentinel/late")) +
                   ", {mode: 'no-cors'}).catch(() => 0), 0)");
  ASSERT_TRUE(
      wait_until([&] { return !server().requests_for("127.0.0.2", "/sentinel/late").empty(); }));
  EXPECT_TRUE(server().requests_for("127.0.0.2", "/slow").empty());
  EXPECT_TRUE(server().requests_for("127.0.0.2", "/after").empty());
  EXPECT_EQ(location(w), "\"ombelune://localhost/index.html\"");
  EXPECT_EQ(eval_json(w, "window.marker"), "42");

  // The channel still serves: the next allowed navigation loads.
  navigate_later(w, app_url("/allowed/page"));
  EXPECT_TRUE(wait_until([&] { return location(w) == js_string(app_url("/allowed/page")); }));
}

}  // namespace

int main(int argc, char** argv) {
  return layer_test::run_layer_program(
      argc, argv,
      [] {
        return std::map<std::string, std::string>{
            {"/index.html", "<!doctype html><title>index</title><p>index</p>"}};
      },
      [] { g_errors.capture(); });
}
