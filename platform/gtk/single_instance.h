// Single instance without a session bus: a lock file held by the running instance and a UNIX
// socket beside it on which a second launch hands over its arguments and working folder.
//
// Both lie in $XDG_RUNTIME_DIR, or in /tmp/<identifier>-<uid> (created 0700, ownership checked)
// when that is unset or unusable: "<identifier>.lock" and "<identifier>.sock".
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::gtk {

class SingleInstance {
 public:
  using Handoff = std::function<void(std::vector<std::string> args, std::string cwd)>;
  virtual ~SingleInstance() = default;

  // For the first instance: the lock and a listener on the default GLib main context whose
  // hand-overs run `on_handoff` on the main loop. For a second launch: hands over `args` and
  // the working folder and returns nothing; the caller then ends with code 0.
  // When no private runtime folder can be had, the process runs unguarded (a do-nothing
  // instance is returned) rather than not at all.
  static std::unique_ptr<SingleInstance> acquire(const std::string& identifier,
                                                 const std::vector<std::string>& args,
                                                 Handoff on_handoff);

  // Gives up the lock and the socket, so that a restarted process becomes the first instance.
  // Callable from any thread; idempotent.
  virtual void release() = 0;
};

}  // namespace platform::gtk
