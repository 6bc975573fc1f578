// The module's side of the channel to the program: one connection per web process, greeted
// with the secret, then one question at a time while the web process waits.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/gtk/web_process/wire.h"

namespace platform::gtk {

class UiChannel {
 public:
  UiChannel(std::string socket_path, std::string secret, std::chrono::milliseconds timeout);
  ~UiChannel();
  UiChannel(const UiChannel&) = delete;
  UiChannel& operator=(const UiChannel&) = delete;

  // Connects and greets; false when the program cannot be reached.
  bool connect();
  // The program's answer about a main-frame request of `page` for `uri`; nothing when it could
  // not be asked or did not answer in time.
  std::optional<bool> ask(std::uint64_t page, const std::string& uri);

 private:
  bool send_all(const std::string& bytes);
  std::optional<bool> await_answer(std::uint64_t seq);
  void close_connection();

  std::string path_;
  std::string secret_;
  std::chrono::milliseconds timeout_;
  int fd_ = -1;
  std::uint64_t seq_ = 0;
  wire::FrameReader reader_{4096};
};

}  // namespace platform::gtk
