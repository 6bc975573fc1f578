// libcurl, loaded when the first request is made rather than when the program starts: with the
// TLS, LDAP and SSH libraries it brings along, loading it at start delays the first window.
#pragma once

#include <curl/curl.h>

#include "platform/result.h"

namespace platform {

struct CurlLibrary {
  CURL* (*easy_init)();
  void (*easy_cleanup)(CURL*);
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  CURLcode (*easy_perform)(CURL*);
  const char* (*easy_strerror)(CURLcode);
  curl_version_info_data* (*version_info)(CURLversion);
};

// The library, loaded and globally initialised once; an error when it cannot be loaded.
Result<const CurlLibrary*> curl_library();

}  // namespace platform
