// The updater of the benchmarks that download: it asks the local HTTPS feed server
// (tests/fixtures/update_feed_server.py) at `feed_path`, trusts the test CA and checks signatures
// with the test key. Each whole request is bounded by `limit`.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <memory>
#include <string>

#include "../../tests/unit/support/update_support.h"
#include "platform/updater.h"

namespace bench {

inline platform::Result<std::unique_ptr<platform::Updater>> local_feed_updater(
    const update_support::FeedServer& server, const update_support::TestCertificates& certs,
    const std::string& feed_path, std::chrono::milliseconds limit) {
  // The server is on loopback: no proxy of the machine's stands between.
  ::setenv("NO_PROXY", "127.0.0.1", 1);
  platform::UpdaterConfig config;
  config.settings_json = "{\"endpoints\":[\"" + server.url(feed_path) + "\"],\"pubkey\":\"" +
                         update_support::public_key("test-minisign") +
                         "\",\"windows\":{\"installMode\":\"passive\"}}";
  config.current_version = "1.4.16";
  config.product_name = "Ombelune Desktop";
  config.extra_ca_file = certs.ca_cert.string();
  return platform::build_updater(config, limit);
}

}  // namespace bench
