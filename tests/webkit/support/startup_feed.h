// The local stand-in of the background feed (tests/fixtures/startup_feed_server.py): an HTTPS
// server for the download host with a certificate made here, behind a CONNECT proxy that the
// page's web context uses for every https request.
#pragma once

#include <gio/gio.h>
#include <glib.h>
#include <sys/types.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace pagetest {

class FeedFixture {
 public:
  // Started once per test program, on first use; stopped at exit.
  static FeedFixture& instance();

  // The next answers: HTTP status and body text; `held` answers wait until release(); with
  // `cache_control` as their Cache-Control. Also forgets earlier requests.
  void answer(int status, const std::string& body, bool held = false,
              const std::string& cache_control = "no-store");
  void release();
  // No answer file: the stand-in answers 503.
  void reset();
  // The requests received since the last answer() or reset(), oldest first.
  std::vector<nlohmann::json> requests() const;
  // How many answers the stand-in has written out (or lost to a client that had gone) since
  // the last answer() or reset().
  std::size_t answered() const;
  // What the proxy was asked to tunnel to, since the last answer() or reset().
  std::vector<std::string> tunnels() const;

  std::string proxy_uri() const;
  GTlsCertificate* certificate() const { return certificate_; }

  ~FeedFixture();
  FeedFixture(const FeedFixture&) = delete;
  FeedFixture& operator=(const FeedFixture&) = delete;

 private:
  FeedFixture();
  void stop();

  std::string dir_;
  GTlsCertificate* certificate_ = nullptr;
  GPid pid_ = 0;
  int stdin_fd_ = -1;
  int proxy_port_ = 0;
};

}  // namespace pagetest
