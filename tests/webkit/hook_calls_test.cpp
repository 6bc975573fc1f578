// Page hook calls as the program makes them: backend lines through the output reader,
// call_page_hook and the window shell, into the real startup page served by the program's own
// context, and into an application page on a local server. Every call reaches the page, in
// order, once the page it was made for has loaded.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backend/backend_control.h"
#include "platform/os/files.h"
#include "platform/threads.h"
#include "program/program_context.h"
#include "shell/shell.h"
#include "support/layer_program.h"
#include "support/layer_support.h"
#include "support/page_assets.h"
#include "support/page_scripts.h"

namespace {

namespace fs = std::filesystem;
using layer_test::eval_json;
using layer_test::js_string;
using layer_test::wait_until;

platform::AppHandle& g_app = layer_test::app();
std::shared_ptr<pagetest::PageAssets> g_assets;

// The backend's side of the protocol: lines written to the reader's pipe, in the writes given.
class Backend {
 public:
  Backend() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) std::abort();
    write_end_ = fds[1];
    auto channel = backend::make_backup_channel();
    replies_.emplace(std::move(channel.receiver));
    backend::QUITTING.store(true);  // the end of this output is expected
    reader_ = std::thread([sender = std::move(channel.sender), fd = fds[0]]() mutable {
      backend::read_backend_output(backend::ReaderStart{g_app, std::move(sender),
                                                        std::make_shared<backend::BackendControl>(),
                                                        platform::UniqueFd(fd)});
    });
  }
  ~Backend() {
    close(write_end_);
    reader_.join();
  }
  void write(const std::string& bytes) { EXPECT_TRUE(platform::write_all(write_end_, bytes)); }
  // Returns once the reader has handled every line written before: it handles them in turn,
  // and a backup answer comes back on its channel.
  bool handled() {
    write("SAUVEGARDE_OK\n");
    return replies_->receive_until(std::chrono::steady_clock::now() + std::chrono::minutes(2)) ==
           "SAUVEGARDE_OK";
  }

 private:
  int write_end_ = -1;
  std::optional<backend::BackupReplyReceiver> replies_;
  std::thread reader_;
};

class HookCalls : public layer_test::WindowTest {
 protected:
  // The main window on the startup page, as the program builds it, with a clock the test
  // moves. Returns at once: the page is still loading.
  platform::WindowHandle open_startup_page() {
    platform::WindowDesc desc;
    desc.label = std::string(shell::kMainLabel);
    desc.url = "index.html";
    desc.inner_size = platform::LogicalSize{920, 580};
    desc.init_scripts = {pagetest::instrumentation_script(), pagetest::virtual_time_script(),
                         shell::desktop_init_script()};
    auto built = g_app->build_window(std::move(desc));
    EXPECT_TRUE(built.ok()) << built.error();
    if (!built.ok()) return nullptr;
    labels_.push_back(std::string(shell::kMainLabel));
    return built.value();
  }
};

bool has_hooks(const platform::WindowHandle& window) {
  return eval_json(window, "typeof window.etape") == "\"function\"";
}

// ---------------------------------------------------------------------------------------------
// The startup page.

// What the bar settles at: the level plus 14, at most 95, reached from below ("65 %" for 52).
std::string settled_percent(const platform::WindowHandle& window) {
  return eval_json(window,
                   "(__essai.images(4000), document.getElementById('pourcent').textContent)")
      .value_or("?");
}

TEST_F(HookCalls, StepsWrittenTogetherAllReachTheStartupPage) {
  struct Case {
    const char* name;
    std::string lines;
    std::string last;
    const char* settles_at;
  };
  std::string unlisted;
  for (int i = 1; i <= 15; ++i) unlisted += "ETAPE Étape " + std::to_string(i) + "\n";
  const Case cases[] = {
      {"two listed steps: the level stays 52",
       "ETAPE Création de votre base de données…\nETAPE Connexion au serveur…\n",
       "Connexion au serveur…", "\"65 %\""},
      {"fifteen unlisted steps: the level reaches 95", unlisted, "Étape 15", "\"95 %\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto window = open_startup_page();
    ASSERT_TRUE(window);
    ASSERT_TRUE(wait_until([&] { return has_hooks(window); }));
    Backend backend;
    backend.write(c.lines);
    ASSERT_TRUE(wait_until([&] {
      return eval_json(window, "document.getElementById('etape').title") == js_string(c.last);
    }));
    EXPECT_EQ(settled_percent(window), c.settles_at);
    close_windows();
  }
}

TEST_F(HookCalls, AnErrorWrittenBeforeTheStartupPageHasLoadedShowsInItsPanel) {
  Backend backend;
  bool written = false;
  // The page waits for its script meanwhile: its hooks do not exist yet.
  g_assets->slow_down("/demarrage.js", [&] {
    backend.write("ERREUR la base ne répond pas\n");
    written = backend.handled();
    layer_test::wait_for_earlier_work();  // what the window shell does with the call, it did
  });
  auto window = open_startup_page();
  ASSERT_TRUE(window);
  ASSERT_TRUE(wait_until([&] {
    return eval_json(window,
                     "document.getElementById('erreur').hidden ? null :"
                     " document.getElementById('message').textContent") ==
           js_string("la base ne répond pas");
  }));
  EXPECT_TRUE(written);
}

// ---------------------------------------------------------------------------------------------
// An application page on a local server.

// Answers GET /app with a page that defines the hooks at its end, recording every call in
// `appels`; its end comes only once the test releases it (or at once, when not held).
class AppServer {
 public:
  explicit AppServer(bool hold) : held_(hold) {
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        listen(listen_fd_, 8) != 0 ||
        getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      std::abort();
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~AppServer() {
    release();
    shutdown(listen_fd_, SHUT_RDWR);
    thread_.join();
    close(listen_fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/app"; }
  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }

 private:
  void serve() {
    for (;;) {
      const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const long n = platform::read_some(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      if (request.rfind("GET /app ", 0) == 0) {
        // The engine shows a document once it has a few kilobytes of it.
        platform::write_all(fd,
                            "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                            "Cache-Control: no-store\r\nConnection: close\r\n\r\n"
                            "<!doctype html><html><head><title>app</title></head><body>"
                            "<p id=\"debut\">début</p><!--" +
                                std::string(8192, ' ') + "-->");
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return !held_; });
        platform::write_all(fd,
                            "<script>window.appels = [];"
                            "['etape', 'erreur', 'pret', 'fermeture'].forEach(function (h) {"
                            " window[h] = function (t) { appels.push(h + ':' + t); }; });"
                            "</script></body></html>");
      } else {
        platform::write_all(fd,
                            "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n"
                            "Connection: close\r\n\r\n");
      }
      close(fd);
    }
  }

  int listen_fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_;
};

std::string recorded(const platform::WindowHandle& window) {
  return eval_json(window, "window.appels ? appels.join('|') : null").value_or("?");
}

TEST_F(HookCalls, EighteenCallsInOneWriteReachTheApplicationPageAllAndInOrder) {
  AppServer server(false);
  auto window = open_startup_page();
  ASSERT_TRUE(window);
  Backend backend;
  backend.write("OUVRIR " + server.url() + "\n");
  ASSERT_TRUE(wait_until([&] { return recorded(window) == "\"\""; }));
  std::string lines, expected;
  for (int i = 0; i < 18; ++i) {
    const std::string hook = i % 6 == 5 ? "erreur" : "etape";
    lines += (hook == "erreur" ? "ERREUR " : "ETAPE ") + std::to_string(i) + "\n";
    expected += (i ? "|" : "") + hook + ":" + std::to_string(i);
  }
  backend.write(lines);
  ASSERT_TRUE(wait_until([&] { return recorded(window) == js_string(expected); }))
      << recorded(window);
}

// The window has moved to the page and shows its beginning; the hooks come with its end, seconds
// later. The calls made meanwhile, and the one made right after the move, are for that page.
TEST_F(HookCalls, CallsMadeBeforeTheApplicationPageHasItsHooksArriveOnceItHasLoaded) {
  AppServer server(true);
  auto window = open_startup_page();
  ASSERT_TRUE(window);
  ASSERT_TRUE(wait_until([&] { return has_hooks(window); }));
  Backend backend;
  backend.write("OUVRIR " + server.url() + "\nETAPE tôt\n");
  ASSERT_TRUE(wait_until([&] {
    return eval_json(window,
                     "document.getElementById('debut') &&"
                     " document.getElementById('debut').textContent") == js_string("début");
  }));
  backend.write("ETAPE un\nERREUR deux\nETAPE trois\n");
  ASSERT_TRUE(backend.handled());
  ASSERT_TRUE(layer_test::wait_for_earlier_work());
  EXPECT_EQ(recorded(window), "null");  // no hooks yet
  server.release();
  ASSERT_TRUE(wait_until([&] {
    return recorded(window) == js_string("etape:tôt|etape:un|erreur:deux|etape:trois");
  })) << recorded(window);
}

}  // namespace

int main(int argc, char** argv) {
  fs::path home = layer_test::use_private_home();
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  // The startup page's background request names the maker's server: it reaches a closed port.
  setenv("https_proxy", "http://127.0.0.1:9", 1);
  layer_test::run_tests_on_program_context(argc, argv, g_app, home, [](platform::AppConfig& c) {
    g_assets = std::make_shared<pagetest::PageAssets>();
    c.assets = g_assets;
  });
}
