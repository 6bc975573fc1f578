// libcurl's functions the updater uses, behind its global initialisation, done once on the first
// request. Linked normally: loading it at start costs about 6 ms of the dynamic loader's time,
// too little to show in start-up, and a linked library is a dependency packaging can see.
#pragma once

#include <curl/curl.h>

#include "platform/base/result.h"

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

// The library, globally initialised once; an error when that initialisation failed.
Result<const CurlLibrary*> curl_library();

}  // namespace platform
