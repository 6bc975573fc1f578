// HTTPS GET through libcurl's easy interface, one handle per request.
#include <fstream>
#include <sstream>

#include "platform/text/text_numbers.h"
#include "platform/updater/curl_library.h"
#include "platform/updater/updater_internal.h"

namespace platform::updater_internal {

namespace {

// Passed as CURLOPT_MAXREDIRS, so libcurl ends the transfer with an error once a redirect chain
// grows longer than this.
constexpr long kMaxRedirects = 5;

// Owns one easy handle for a single request and cleans it up on every return path of http_get;
// copying is deleted so the cleanup runs exactly once, and the library reference must outlive the
// handle.
struct CurlHandle {
  explicit CurlHandle(const CurlLibrary& library) : curl(library), handle(curl.easy_init()) {}
  ~CurlHandle() {
    // easy_init can fail and leave the handle null, which is why the cleanup is guarded.
    if (handle) curl.easy_cleanup(handle);
  }
  CurlHandle(const CurlHandle&) = delete;
  CurlHandle& operator=(const CurlHandle&) = delete;
  const CurlLibrary& curl;
  CURL* handle;
};

// State shared by http_get and both callbacks through libcurl's user pointer; it lives on
// http_get's stack and must outlive easy_perform.
struct Transfer {
  const CurlLibrary* curl = nullptr;
  CURL* handle = nullptr;
  const BodySink* sink = nullptr;
  std::uint64_t max_body = 0;
  // Body bytes already handed to the sink; on_body keeps this at or below max_body.
  std::uint64_t received = 0;
  // Belongs to the current answer only and is reset at every status line.
  std::optional<std::uint64_t> content_length;
  std::optional<std::string> failure;  // why a callback stopped the transfer
};

std::string too_large(std::uint64_t max_body) {
  return "answer larger than " + std::to_string(max_body) + " bytes";
}

bool is_success(long status) { return status >= 200 && status < 300; }

// An empty or all-blank input yields an empty view; otherwise find_last_not_of cannot return npos,
// because a non-blank character exists.
std::string_view trim(std::string_view s) {
  auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // ASCII only: 'A' + 32 is 'a', and every other byte is compared unchanged.
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Headers of every answer pass here, those of redirects and proxy tunnels included: each status
// line starts a new answer, so only the last answer's Content-Length counts.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  // The line is not null-terminated and keeps its line ending, which is why the blank line that
  // closes the headers is matched as "\r\n" or "\n".
  std::string_view line(data, size * count);
  if (line.substr(0, 5) == "HTTP/") {
    transfer->content_length.reset();
  } else if (line == "\r\n" || line == "\n") {
    // End of an answer's headers: a success announcing more than the bound is refused unread.
    long status = 0;
    // Reads the status of the answer whose headers just ended, so a redirect's Content-Length is
    // never held against the bound.
    transfer->curl->easy_getinfo(transfer->handle, CURLINFO_RESPONSE_CODE, &status);
    if (is_success(status) && transfer->content_length &&
        *transfer->content_length > transfer->max_body) {
      transfer->failure = too_large(transfer->max_body);
      // Returning a count other than the one given makes libcurl abort the transfer; failure is
      // set so that http_get reports the size rather than libcurl's generic write error.
      return 0;
    }
  } else if (auto colon = line.find(':');
             colon != std::string_view::npos &&
             equals_ignoring_case(line.substr(0, colon), "content-length")) {
    // An invalid value gives nullopt, which leaves the length unknown so that only on_body's
    // running count enforces the bound; a repeated header replaces the earlier one.
    transfer->content_length = parse_content_length(line.substr(colon + 1));
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  long status = 0;
  transfer->curl->easy_getinfo(transfer->handle, CURLINFO_RESPONSE_CODE, &status);
  // The status is checked for every piece, so no part of an error answer's body reaches the sink,
  // and its first piece ends the transfer.
  if (!is_success(status)) {
    transfer->failure = "HTTP status " + std::to_string(status);
    return 0;
  }
  const std::size_t length = size * count;
  // Written as a subtraction so it cannot overflow, since received never exceeds max_body: with
  // max_body 100, received 90 and a 20-byte piece, 20 > 10, so the piece is refused.
  if (length > transfer->max_body - transfer->received) {
    transfer->failure = too_large(transfer->max_body);
    return 0;
  }
  transfer->received += length;
  // Exceptions must not travel back through libcurl's C frames, so each one becomes failure plus a
  // zero return.
  try {
    (*transfer->sink)(std::span<const std::uint8_t>(reinterpret_cast<std::uint8_t*>(data), length),
                      transfer->content_length);
  } catch (const std::exception& e) {
    transfer->failure = e.what();
    return 0;
  } catch (...) {
    transfer->failure = "download interrupted";
    return 0;
  }
  return length;
}

// Gives nullopt when the file cannot be opened or a read fails; an empty file gives an empty
// string.
std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

}  // namespace

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
  // Trimming strips the blank after the colon and the header's line ending before the number is
  // parsed.
  return parse_decimal(trim(value));
}

Result<std::string> combined_ca_bundle(const std::string& extra_ca_file) {
  auto extra = read_file(extra_ca_file);
  if (!extra) return Error{"cannot read the CA file " + extra_ca_file};
  std::string bundle;
  // A bundle given as a blob replaces libcurl's default file, so that file goes in first.
  auto curl = curl_library();
  // When libcurl cannot be loaded or reports no default file, the bundle is the extra file alone.
  const curl_version_info_data* info = curl ? (*curl)->version_info(CURLVERSION_NOW) : nullptr;
  if (info && info->cainfo) {
    // An unreadable system file is skipped; the newline keeps its last certificate apart from the
    // first extra one.
    if (auto system = read_file(info->cainfo)) bundle = std::move(*system) + "\n";
  }
  bundle += *extra;
  return bundle;
}

Result<long> http_get(const std::string& url, const HttpOptions& options,
                      std::uint64_t max_body_bytes, const BodySink& sink) {
  auto library = curl_library();
  if (!library) return Error{library.error()};
  const CurlLibrary& curl = **library;
  CurlHandle request(curl);
  if (!request.handle) return Error{"cannot start an HTTP request"};
  CURL* h = request.handle;
  // Fields in order: library, handle, sink, bound, nothing received yet, no length, no failure.
  Transfer transfer{&curl, h, &sink, max_body_bytes, 0, std::nullopt, std::nullopt};
  // libcurl writes a detailed message here on failure; the buffer must stay alive until
  // easy_perform returns.
  char error_text[CURL_ERROR_SIZE] = {};

  curl.easy_setopt(h, CURLOPT_URL, url.c_str());
  // Together with the next option, this allows only https, both for the first request and for
  // every redirect target.
  curl.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl.easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl.easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
  // Stops libcurl from using signals, for example for name lookup time-outs, which matters in a
  // program with several threads.
  curl.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // libcurl reads 0 as no limit, and 0 is HttpOptions' default.
  curl.easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
  curl.easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 requires the certificate to match the host name, on top of the chain check enabled
  // above.
  curl.easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // With CURL_BLOB_NOCOPY, libcurl reads the bundle in place, so options.ca_bundle must keep the
  // text alive until easy_perform ends.
  curl_blob blob{};
  if (options.ca_bundle) {
    blob.data = const_cast<char*>(options.ca_bundle->data());
    blob.len = options.ca_bundle->size();
    blob.flags = CURL_BLOB_NOCOPY;
    curl.easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
  }
  if (!options.user_agent.empty())
    curl.easy_setopt(h, CURLOPT_USERAGENT, options.user_agent.c_str());
  curl.easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
  curl.easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl.easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl.easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl.easy_setopt(h, CURLOPT_WRITEDATA, &transfer);

  CURLcode rc = curl.easy_perform(h);
  // A callback's reason is checked first, because in that case rc only reports an aborted write.
  if (transfer.failure) return Error{*transfer.failure};
  if (rc != CURLE_OK) {
    std::string message = curl.easy_strerror(rc);
    if (error_text[0]) message += std::string(": ") + error_text;
    return Error{message};
  }
  long status = 0;
  // This is the final answer, after any redirects.
  curl.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  // A non-2xx answer with an empty body never reaches on_body, so it is refused here.
  if (!is_success(status)) return Error{"HTTP status " + std::to_string(status)};
  return status;
}

}  // namespace platform::updater_internal
