/*
 * Loads libcurl with dlopen at first use, resolves the functions the updater calls into one static
 * table, and initialises the library globally. The outcome, table or error, is cached for every
 * later call.
 */
#include "platform/curl_library.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace platform {

namespace {

// The name of the library the headers describe (ABI 4 since libcurl 7.16).
constexpr const char* kLibraryName = "libcurl.so.4";

// Casts the looked-up symbol to the type of the field or local it fills; false when the library
// does not export that name.
template <class Function>
bool resolve(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

Result<const CurlLibrary*> load() {
  void* library = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (!library) return Error{std::string("cannot load ") + kLibraryName + ": " + dlerror()};
  // The table is static so that the pointer returned outlives load(). A table with a missing
  // function is never returned, because any failed lookup gives an error instead.
  static CurlLibrary curl{};
  CURLcode (*global_init)(long) = nullptr;
  if (!resolve(library, "curl_global_init", global_init) ||
      !resolve(library, "curl_easy_init", curl.easy_init) ||
      !resolve(library, "curl_easy_cleanup", curl.easy_cleanup) ||
      !resolve(library, "curl_easy_setopt", curl.easy_setopt) ||
      !resolve(library, "curl_easy_getinfo", curl.easy_getinfo) ||
      !resolve(library, "curl_easy_perform", curl.easy_perform) ||
      !resolve(library, "curl_easy_strerror", curl.easy_strerror) ||
      !resolve(library, "curl_version_info", curl.version_info))
    return Error{std::string(kLibraryName) + " lacks a function the updater uses"};
  // curl_global_init is kept only in a local, since it is called just this once.
  if (global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
    return Error{std::string("cannot initialise ") + kLibraryName};
  // Never unloaded: handles and its global state live until the program ends.
  return &curl;
}

}  // namespace

Result<const CurlLibrary*> curl_library() {
  static std::once_flag once;
  // Starts as an error and is replaced once under call_once, so a failed load is not tried again.
  static Result<const CurlLibrary*> loaded = Error{""};
  std::call_once(once, [] { loaded = load(); });
  return loaded;
}

}  // namespace platform
