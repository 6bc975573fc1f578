// Single instance without a session bus: a lock file held by the running instance and a UNIX
// socket beside it on which a second launch hands over its arguments and working folder.
//
// Both lie in $XDG_RUNTIME_DIR when it is the user's own private folder, else in
// <cache folder>/<identifier>/instance, made for the user alone: "<identifier>.lock" and
// "<identifier>.sock". Never in a shared folder, where another user could take the lock first.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/result.h"

namespace platform::gtk {

class SingleInstance {
 public:
  using Handoff = std::function<void(std::vector<std::string> args, std::string cwd)>;
  virtual ~SingleInstance() = default;

  // For the first instance: the lock and a listener on the default GLib main context whose
  // hand-overs run `on_handoff` on the main loop. For a second launch: hands over `args` and
  // the working folder and returns no instance (nullptr); the caller then ends with code 0.
  // An error when neither the runtime folder nor `cache_folder` offers a private place for the
  // lock: the caller must not go on, or two instances could run on the same data.
  static Result<std::unique_ptr<SingleInstance>> acquire(const std::string& identifier,
                                                         const std::vector<std::string>& args,
                                                         Handoff on_handoff,
                                                         const std::filesystem::path& cache_folder);

  // Gives up the lock and the socket, so that a restarted process becomes the first instance.
  // Callable from any thread; idempotent.
  virtual void release() = 0;
};

}  // namespace platform::gtk
