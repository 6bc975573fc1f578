/*
 * Helpers shared by the window-shell layer tests: waiting on the main loop, evaluating scripts in
 * a window as JSON, serving assets from a map, and a Python helper server whose requests are read
 * back from a JSON-lines file. LocalServer spawns python3 on the helper script, reads three ports
 * from its first line of output, and keeps a pipe into its stdin open while it lives.
 * use_private_home redirects HOME and the XDG folders into a temporary root before the toolkit
 * starts, and run_tests_with_app builds the application, runs the tests, removes that root and
 * exits.
 */
#include "support/layer_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>

#include "platform/gtk/main_thread.h"
#include "platform/gtk/web_window.h"
#include "support/engine.h"
#include "tests/support/temp_folder.h"

extern char** environ;

namespace layer_test {

namespace fs = std::filesystem;

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  return engine_test::run_until(done, timeout);
}

bool wait_for_earlier_work() {
  auto ran = std::make_shared<bool>(false);
  // Work posted earlier runs before this task, so once the flag is set that earlier work has run;
  // false when nothing could be posted. The flag is shared, so a task that runs after the wait
  // gave up still writes into live memory.
  if (!platform::gtk::post_to_main([ran] { *ran = true; })) return false;
  return wait_until([&] { return *ran; });
}

std::optional<std::string> eval_json(const platform::WindowHandle& window,
                                     const std::string& script) {
  auto* web = dynamic_cast<platform::gtk::WebWindow*>(window.get());
  if (!web || !web->alive()) return std::nullopt;
  // The script is used as an expression inside a function, and its value comes back as JSON text.
  std::string wrapped = "JSON.stringify((function(){ return (" + script + "); })())";
  auto e = engine_test::evaluate(web->view(), wrapped);
  if (!e || !e->ok) return std::nullopt;
  // JSON.stringify gives a string for JSON-able values and undefined otherwise, so a non-string
  // result reads as "undefined".
  return e->is_string ? *e->text : "undefined";
}

std::optional<std::vector<std::uint8_t>> MapAssets::get(std::string_view path) const {
  auto it = files_.find(std::string(path));
  if (it == files_.end()) return std::nullopt;
  // Each call returns its own copy of the bytes.
  return std::vector<std::uint8_t>(it->second.begin(), it->second.end());
}

LocalServer::LocalServer() {
  int out[2], in[2];
  // O_CLOEXEC keeps the pipe ends out of the child; the dup2 onto 0 and 1 makes fresh descriptors
  // without that flag, so only those survive the exec.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  // The child's stderr goes to /dev/null.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string script =
      std::string(OMB_SOURCE_DIR) + "/tests/webkit/support/loopback_hosts_server.py";
  record_ = folder_ / "requests.jsonl";
  std::string record = record_.string();
  char* argv[] = {const_cast<char*>("python3"), script.data(), record.data(), nullptr};
  if (posix_spawnp(&pid_, "python3", &actions, nullptr, argv, environ) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(in[0]);
  // The write end of the child's stdin.
  keep_alive_ = in[1];  // closed when this process ends, however it ends
  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  // Order in that line: own-host port, foreign-host port, proxy port.
  std::sscanf(line.c_str(), "%d %d %d", &port_, &foreign_port_, &proxy_port_);
}

LocalServer::~LocalServer() {
  if (keep_alive_ >= 0) close(keep_alive_);
  if (pid_ > 0) {
    // SIGTERM, then waitpid so the child is reaped before the object goes.
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

std::string LocalServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::string LocalServer::foreign_origin() const {
  return "http://127.0.0.2:" + std::to_string(foreign_port_);
}

std::string LocalServer::proxy_url() const {
  return "http://127.0.0.1:" + std::to_string(proxy_port_);
}

std::string LocalServer::foreign_url(const std::string& path) const {
  return foreign_origin() + path;
}

std::vector<ServerRequest> LocalServer::requests() const {
  std::vector<ServerRequest> found;
  // The whole record is read again on each call, so the result reflects every request logged so
  // far.
  std::ifstream in(record_);
  std::string line;
  while (std::getline(in, line)) {
    auto json = nlohmann::json::parse(line, nullptr, false);
    if (json.is_discarded() || !json.is_object()) continue;  // a line still being written
    // Missing fields read as empty strings.
    found.push_back(ServerRequest{json.value("host", ""), json.value("method", ""),
                                  json.value("path", ""), json.value("body", ""),
                                  json.value("dest", ""), json.value("cookie", "")});
  }
  return found;
}

std::vector<ServerRequest> LocalServer::requests_for(const std::string& host,
                                                     const std::string& path) const {
  std::vector<ServerRequest> found;
  for (auto& request : requests())
    if (request.host == host && request.path == path) found.push_back(request);
  return found;
}

std::string js_string(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    // Only quotes and backslashes are escaped: a"b gives "a\"b".
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

bool send_sentinel(const platform::WindowHandle& window, const LocalServer& server,
                   const std::string& name) {
  const std::string path = "/sentinel/" + name;
  // no-cors and the swallowed rejection keep the page quiet whatever the foreign host answers; the
  // script's own value is 0.
  eval_json(window, "(fetch(" + js_string(server.foreign_url(path)) +
                        ", {mode: 'no-cors'}).catch(() => 0), 0)");
  // True once the server has logged that path on the foreign host.
  return wait_until([&] { return !server.requests_for("127.0.0.2", path).empty(); });
}

fs::path use_private_home() {
  // Kept to the end of the program: the engine's processes use it until then.
  static std::deque<test_support::TempFolder> roots;
  const fs::path root = roots.emplace_back("omb-layer-test").path();
  fs::path home = root / "home";
  fs::create_directories(home / "Downloads");
  fs::create_directories(home / ".config");
  fs::create_directories(home / ".cache");
  // Points the download folder at the private Downloads.
  std::ofstream(home / ".config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n";
  setenv("HOME", home.c_str(), 1);
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
  setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
  return home;
}

void run_tests_with_app(platform::AppBuilder& builder, const platform::AppConfig& config,
                        platform::AppHandle& app, const fs::path& home,
                        const std::function<void()>& before_cleanup) {
  auto built = builder.build(config);
  // Stays 1 when the application cannot be built.
  int result = 1;
  if (!built.ok()) {
    std::fprintf(stderr, "cannot build the application: %s\n", built.error().c_str());
  } else {
    app = built.value();
    result = RUN_ALL_TESTS();
  }
  // Runs whether or not the tests ran, before the private home is removed.
  if (before_cleanup) before_cleanup();
  std::error_code ec;
  fs::remove_all(home.parent_path(), ec);
  std::fflush(nullptr);
  _exit(result);
}

}  // namespace layer_test
