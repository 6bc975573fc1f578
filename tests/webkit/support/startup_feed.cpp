/*
 * Runs a Python HTTPS server as a child process for the startup tests and steers it through files
 * in a private temporary folder. The singleton is built on first use. It makes that folder and has
 * a helper script write a certificate and key for the configured download host into it. It then
 * loads the certificate, spawns the server with paths to the answer file and request log, and
 * waits for the line that reports its ports. answer(), release() and reset() write or remove files
 * in that folder, and requests(), answered() and tunnels() read the log files back line by line.
 * stop() closes the child's stdin, terminates it and reaps it; the destructor also drops the
 * certificate and removes the folder.
 */
#include "support/startup_feed.h"

#include <glib/gstdio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/app_context.h"

namespace pagetest {
namespace {

// Aborts the whole program instead of returning, so a fixture that could not start ends the run at
// once.
[[noreturn]] void give_up(const std::string& why) {
  std::fprintf(stderr, "feed stand-in: %s\n", why.c_str());
  std::abort();
}

// Blank lines are skipped, so a trailing newline adds no entry; a missing file makes the first
// getline fail and reads as no lines.
std::vector<std::string> read_lines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

FeedFixture& FeedFixture::instance() {
  // A function-local static: built on the first call and destroyed at program exit, which runs the
  // destructor and so stops the server.
  static FeedFixture fixture;
  return fixture;
}

FeedFixture::FeedFixture() {
  // The XXXXXX part is replaced with random characters; the returned string is glib-allocated, so
  // it is copied into dir_ and then freed.
  gchar* dir = g_dir_make_tmp("omb-feed-XXXXXX", nullptr);
  if (!dir) give_up("no temporary folder");
  dir_ = dir;
  g_free(dir);

  const std::string host(config::kDownloadHost);
  // The web context allows this very certificate for the host; the CA beside it is unused.
  const std::string cert = dir_ + "/server.pem", key = dir_ + "/server.key";
  const std::string maker =
      std::string(OMB_SOURCE_DIR) + "/tests/fixtures/make_test_certificates.py";
  const gchar* make[] = {"python3", maker.c_str(), dir_.c_str(), host.c_str(), nullptr};
  gint status = 0;
  // Fails both when python3 cannot be run and when the script exits with a non-zero status.
  if (!g_spawn_sync(nullptr, const_cast<gchar**>(make), nullptr,
                    GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL), nullptr, nullptr,
                    nullptr, nullptr, &status, nullptr) ||
      !g_spawn_check_wait_status(status, nullptr))
    give_up("the test certificate could not be made");
  certificate_ = g_tls_certificate_new_from_file(cert.c_str(), nullptr);
  if (!certificate_) give_up("cannot read the test certificate");

  const std::string script = std::string(OMB_SOURCE_DIR) + "/tests/fixtures/startup_feed_server.py";
  const std::string answer = dir_ + "/answer.json", log = dir_ + "/requests.log";
  const gchar* argv[] = {"python3",  script.c_str(), "--cert", cert.c_str(), "--key", key.c_str(),
                         "--answer", answer.c_str(), "--log",  log.c_str(),  nullptr};
  int out_fd = -1;
  GError* error = nullptr;
  // The child is not reaped by glib, so stop() must waitpid it; its stdin pipe stays open in
  // stdin_fd_ and its stdout is read only once below.
  if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), nullptr,
                                GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                                nullptr, nullptr, &pid_, &stdin_fd_, &out_fd, nullptr, &error))
    give_up(error ? error->message : "cannot start python3");

  // "PORTS <https> <proxy>" once both listen.
  FILE* out = fdopen(out_fd, "r");
  // Blocks until the server prints its first line; a line that is not PORTS followed by two
  // integers counts as a failed start.
  char line[128] = {};
  int https_port = 0;
  if (!out || !std::fgets(line, sizeof line, out) ||
      std::sscanf(line, "PORTS %d %d", &https_port, &proxy_port_) != 2) {
    // The child is stopped before aborting so it does not outlive the program.
    stop();
    give_up("the stand-in did not start");
  }
  std::fclose(out);
}

FeedFixture::~FeedFixture() {
  stop();
  if (certificate_) g_object_unref(certificate_);
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

void FeedFixture::stop() {
  // Both fields are reset after use, so a second call does nothing.
  if (stdin_fd_ >= 0) close(stdin_fd_);
  stdin_fd_ = -1;
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    g_spawn_close_pid(pid_);
  }
  pid_ = 0;
}

void FeedFixture::answer(int status, const std::string& body, bool held,
                         const std::string& cache_control) {
  // reset() runs first, so each answer starts with empty logs and no leftover release file.
  reset();
  nlohmann::json a = {
      {"status", status}, {"body", body}, {"hold", held}, {"cache_control", cache_control}};
  // The temporary stream is flushed and closed at the end of the statement, so the file is
  // complete when answer() returns.
  std::ofstream(dir_ + "/answer.json") << a.dump();
}

void FeedFixture::release() { std::ofstream(dir_ + "/answer.json.release").close(); }

void FeedFixture::reset() {
  g_remove((dir_ + "/answer.json").c_str());
  g_remove((dir_ + "/answer.json.release").c_str());
  // Opening with trunc empties each log, or creates it when it is missing.
  std::ofstream(dir_ + "/requests.log", std::ios::trunc);
  std::ofstream(dir_ + "/requests.log.proxy", std::ios::trunc);
  std::ofstream(dir_ + "/requests.log.answered", std::ios::trunc);
}

// Each non-blank log line is parsed as one JSON document; a malformed line makes
// nlohmann::json::parse throw.
std::vector<nlohmann::json> FeedFixture::requests() const {
  std::vector<nlohmann::json> out;
  for (const std::string& line : read_lines(dir_ + "/requests.log"))
    out.push_back(nlohmann::json::parse(line));
  return out;
}

std::size_t FeedFixture::answered() const {
  return read_lines(dir_ + "/requests.log.answered").size();
}

std::vector<std::string> FeedFixture::tunnels() const {
  return read_lines(dir_ + "/requests.log.proxy");
}

std::string FeedFixture::proxy_uri() const {
  return "http://127.0.0.1:" + std::to_string(proxy_port_);
}

}  // namespace pagetest
