#include "platform/updater/curl_library.h"

#include <mutex>

namespace platform {

namespace {

constexpr CurlLibrary kCurl{curl_easy_init,    curl_easy_cleanup, curl_easy_setopt,
                            curl_easy_getinfo, curl_easy_perform, curl_easy_strerror,
                            curl_version_info};

Result<const CurlLibrary*> initialise() {
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return Error{"cannot initialise libcurl"};
  // Never cleaned up: handles and its global state live until the program ends.
  return &kCurl;
}

}  // namespace

Result<const CurlLibrary*> curl_library() {
  static std::once_flag once;
  static Result<const CurlLibrary*> initialised = Error{""};
  std::call_once(once, [] { initialised = initialise(); });
  return initialised;
}

}  // namespace platform
