// Single instance without a session bus: a lock file held by the running instance and a UNIX
// socket beside it on which a second launch hands over its arguments and working folder.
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

  // For the first instance: the lock and a listener whose hand-overs run `on_handoff` on the
  // main loop. For a second launch: hands over `args` and `cwd` and returns nothing; the caller
  // then ends with code 0.
  static std::unique_ptr<SingleInstance> acquire(const std::string& identifier,
                                                 const std::vector<std::string>& args,
                                                 Handoff on_handoff);

  // Gives up the lock and the socket, so that a restarted process becomes the first instance.
  virtual void release() = 0;
};

}  // namespace platform::gtk
