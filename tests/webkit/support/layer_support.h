// Support for the tests of the GTK window-shell layer: the main loop, scripts in a view, a small
// asset provider and a local HTTP server.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/app.h"
#include "platform/assets.h"
#include "support/engine.h"
#include "tests/support/temp_folder.h"

namespace layer_test {

// Runs the main loop until `done` holds; false when `timeout` passed first.
bool wait_until(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = engine_test::kPatience);
// Runs the main loop until the work queued to the main thread before this call has run (the
// queue runs in call order): what that work would do, it has done.
bool wait_for_earlier_work();

// Evaluates `script` in the window's main frame and returns its value as JSON text
// (nothing when it threw or the window has no view).
std::optional<std::string> eval_json(const platform::WindowHandle& window,
                                     const std::string& script);

class MapAssets : public platform::AssetProvider {
 public:
  explicit MapAssets(std::map<std::string, std::string> files) : files_(std::move(files)) {}
  std::optional<std::vector<std::uint8_t>> get(std::string_view path) const override;
  std::vector<std::string> csp_script_hashes(std::string_view) const override { return {}; }

 private:
  std::map<std::string, std::string> files_;
};

// A request as the local server received it.
struct ServerRequest {
  std::string host;  // "127.0.0.1", "127.0.0.2", or the host a request to the proxy was meant for
  std::string method;
  std::string path;  // with the query
  std::string body;
  std::string dest;  // Sec-Fetch-Dest
  std::string cookie;
};

// A Python HTTP server (tests/webkit/support/loopback_hosts_server.py) on 127.0.0.1, the
// application's own address, and on 127.0.0.2, a foreign host; it records every request. Stopped
// by its pid.
class LocalServer {
 public:
  LocalServer();
  ~LocalServer();
  int port() const { return port_; }
  std::string url(const std::string& path) const;          // on 127.0.0.1
  std::string foreign_url(const std::string& path) const;  // on 127.0.0.2
  std::string foreign_origin() const;
  // The recording proxy, "http://127.0.0.1:port": set on a web context, every request to a host
  // that is not loopback is answered by it and recorded under that host.
  std::string proxy_url() const;
  // Every request received so far, in the order they arrived.
  std::vector<ServerRequest> requests() const;
  std::vector<ServerRequest> requests_for(const std::string& host, const std::string& path) const;

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  int foreign_port_ = 0;
  int proxy_port_ = 0;
  int keep_alive_ = -1;
  test_support::TempFolder folder_{"omb-layer-server"};
  std::filesystem::path record_;
};

// The text as a JavaScript string literal.
std::string js_string(const std::string& text);

// Has the window's page fetch "/sentinel/<name>" from the server's foreign host and waits until
// it arrives: whatever the engine would still send for what the page asked before, it has sent.
bool send_sentinel(const platform::WindowHandle& window, const LocalServer& server,
                   const std::string& name);

// Fresh XDG folders and HOME under a temporary folder, with a download folder; call first.
std::filesystem::path use_private_home();

// Builds the application the tests share into `app`, runs the tests, runs `before_cleanup` and
// removes the private home. Ends with _exit: the engine's threads may still use what the static
// destructors would free.
[[noreturn]] void run_tests_with_app(platform::AppBuilder& builder,
                                     const platform::AppConfig& config, platform::AppHandle& app,
                                     const std::filesystem::path& home,
                                     const std::function<void()>& before_cleanup = {});

}  // namespace layer_test
