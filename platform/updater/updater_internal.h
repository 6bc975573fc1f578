// The updater's building blocks: HTTPS requests through libcurl and the installer start.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace platform::updater_internal {

struct HttpOptions {
  std::chrono::milliseconds timeout{0};  // the whole request, connection to last byte
  std::string user_agent;
  // PEM certificates to trust instead of the system bundle file (which the caller includes);
  // null trusts the system store alone.
  std::shared_ptr<const std::string> ca_bundle;
};

// Receives each piece of a success (2xx) answer's body, with Content-Length when the answer
// carried a valid one. It may throw: the request then fails with that error.
using BodySink = std::function<void(std::span<const std::uint8_t> piece,
                                    std::optional<std::uint64_t> content_length)>;

// GET over HTTPS (redirects followed, HTTPS only), peer and host verified. The status of a
// success answer, or an error: no connection, time-out, TLS failure, a status other than 2xx, or a
// body longer than `max_body_bytes` (refused before any of it reaches `sink` when its
// Content-Length says so, otherwise as soon as it passes the bound).
Result<long> http_get(const std::string& url, const HttpOptions& options,
                      std::uint64_t max_body_bytes, const BodySink& sink);

// A Content-Length value: an unsigned decimal number that fits in 64 bits, optional whitespace
// around it; anything else is nothing.
std::optional<std::uint64_t> parse_content_length(std::string_view value);

// The system bundle file followed by `extra_ca_file`, or an error when the latter cannot be read.
Result<std::string> combined_ca_bundle(const std::string& extra_ca_file);

// Writes `installer` to a new private folder, starts it detached with `arguments`, runs
// `before_exit` once it has started and ends the process with code 0. Returns only on error,
// without running `before_exit`.
Status start_installer_and_exit(const std::vector<std::uint8_t>& installer,
                                const std::vector<std::string>& arguments,
                                const std::function<void()>& before_exit);

}  // namespace platform::updater_internal
