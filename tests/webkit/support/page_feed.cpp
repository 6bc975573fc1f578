/*
 * Runs one HTTPS feed server that all page tests share. It makes a fresh temporary folder, has
 * openssl make a self-signed certificate for the download host, and starts a Python server that
 * also acts as a proxy. Tests steer the server and read what it saw only through files in that
 * folder: answer.json sets the next reply, answer.json.release lets a held reply go, and the
 * requests.log files list what arrived, what was tunnelled and what was answered. Any setup
 * failure aborts the whole process.
 */
#include "support/page_feed.h"

#include <glib/gstdio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "config/app_context.h"

namespace pagetest {
namespace {

// Prints the reason and aborts instead of throwing, so a failed setup ends the test program at
// once.
[[noreturn]] void give_up(const std::string& why) {
  std::fprintf(stderr, "feed stand-in: %s\n", why.c_str());
  std::abort();
}

// Blank lines are dropped, so a trailing newline does not count as an entry. A missing file gives
// an empty list.
std::vector<std::string> read_lines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

// The fixture is built on first use and destroyed with the other statics at exit, so every view
// shares one server and its ports.
FeedFixture& FeedFixture::instance() {
  static FeedFixture fixture;
  return fixture;
}

FeedFixture::FeedFixture() {
  gchar* dir = g_dir_make_tmp("omb-feed-XXXXXX", nullptr);
  if (!dir) give_up("no temporary folder");
  dir_ = dir;
  g_free(dir);

  const std::string host(config::kDownloadHost);
  const std::string cert = dir_ + "/cert.pem", key = dir_ + "/key.pem";
  const std::string subject = "/CN=" + host, san = "subjectAltName=DNS:" + host;
  // The subject and the subjectAltName both name the download host, so the certificate matches
  // that host when the view allows it. -nodes leaves the key unencrypted so the Python server can
  // read it.
  const gchar* openssl[] = {"openssl",   "req",     "-x509",     "-newkey",       "rsa:2048",
                            "-nodes",    "-keyout", key.c_str(), "-out",          cert.c_str(),
                            "-days",     "2",       "-subj",     subject.c_str(), "-addext",
                            san.c_str(), nullptr};
  gint status = 0;
  if (!g_spawn_sync(nullptr, const_cast<gchar**>(openssl), nullptr,
                    GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                G_SPAWN_STDERR_TO_DEV_NULL),
                    nullptr, nullptr, nullptr, nullptr, &status, nullptr) ||
      !g_spawn_check_wait_status(status, nullptr))
    give_up("openssl could not make the test certificate");
  certificate_ = g_tls_certificate_new_from_file(cert.c_str(), nullptr);
  if (!certificate_) give_up("cannot read the test certificate");

  const std::string script = std::string(OMB_SOURCE_DIR) + "/tests/fixtures/feed/feed_server.py";
  const std::string answer = dir_ + "/answer.json", log = dir_ + "/requests.log";
  const gchar* argv[] = {"python3",  script.c_str(), "--cert", cert.c_str(), "--key", key.c_str(),
                         "--answer", answer.c_str(), "--log",  log.c_str(),  nullptr};
  int out_fd = -1;
  GError* error = nullptr;
  // The child is not reaped automatically, so stop() can waitpid it. Its stdin pipe stays open
  // until stop() closes it.
  if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), nullptr,
                                GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                                nullptr, nullptr, &pid_, &stdin_fd_, &out_fd, nullptr, &error))
    give_up(error ? error->message : "cannot start python3");

  // "PORTS <https> <proxy>" once both listen.
  FILE* out = fdopen(out_fd, "r");
  char line[128] = {};
  int https_port = 0;
  // Blocks until the server prints its first line. For example, "PORTS 40123 40124" gives the
  // HTTPS port, which is not kept, and the proxy port that proxy_uri() returns.
  if (!out || !std::fgets(line, sizeof line, out) ||
      std::sscanf(line, "PORTS %d %d", &https_port, &proxy_port_) != 2) {
    stop();
    give_up("the stand-in did not start");
  }
  std::fclose(out);
}

// Only the files listed here are removed. The result of g_rmdir is not checked, so the folder
// stays if anything else is left in it.
FeedFixture::~FeedFixture() {
  stop();
  if (certificate_) g_object_unref(certificate_);
  for (const char* name : {"answer.json", "answer.json.release", "requests.log",
                           "requests.log.proxy", "requests.log.answered", "cert.pem", "key.pem"})
    g_remove((dir_ + "/" + name).c_str());
  g_rmdir(dir_.c_str());
}

// Closes stdin, then sends SIGTERM and waits for the child so it leaves no zombie. Both fields are
// cleared, so a second call does nothing.
void FeedFixture::stop() {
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
  // reset() runs first, so the logs count only requests made after this answer was set. It also
  // clears any old release file, which would otherwise let a held answer go at once.
  reset();
  nlohmann::json a = {
      {"status", status}, {"body", body}, {"hold", held}, {"cache_control", cache_control}};
  std::ofstream(dir_ + "/answer.json") << a.dump();
}

// Creates the empty release marker, which reset() removes.
void FeedFixture::release() { std::ofstream(dir_ + "/answer.json.release").close(); }

void FeedFixture::reset() {
  g_remove((dir_ + "/answer.json").c_str());
  g_remove((dir_ + "/answer.json.release").c_str());
  std::ofstream(dir_ + "/requests.log", std::ios::trunc);
  std::ofstream(dir_ + "/requests.log.proxy", std::ios::trunc);
  std::ofstream(dir_ + "/requests.log.answered", std::ios::trunc);
}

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
