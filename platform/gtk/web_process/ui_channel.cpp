#include "platform/gtk/web_process/ui_channel.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::gtk {

UiChannel::UiChannel(std::string socket_path, std::string secret, std::chrono::milliseconds timeout)
    : path_(std::move(socket_path)), secret_(std::move(secret)), timeout_(timeout) {}

UiChannel::~UiChannel() { close_connection(); }

void UiChannel::close_connection() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  reader_ = wire::FrameReader{4096};
}

bool UiChannel::connect() {
  close_connection();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path_.empty() || path_.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path_.data(), path_.size());
  fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  int rc;
  do {
    rc = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0 || !send_all(wire::hello(secret_))) {
    close_connection();
    return false;
  }
  return true;
}

bool UiChannel::send_all(const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<bool> UiChannel::ask(std::uint64_t page, const std::string& uri) {
  std::uint64_t seq = ++seq_;
  std::string question = wire::ask(seq, page, uri);
  // A connection the program has closed fails on the first send: nothing of the question was
  // taken, so it is asked once more on a new connection. Once it has been sent, it is not.
  if (fd_ < 0 || !send_all(question)) {
    if (!connect() || !send_all(question)) {
      close_connection();
      return std::nullopt;
    }
  }
  return await_answer(seq);
}

std::optional<bool> UiChannel::await_answer(std::uint64_t seq) {
  auto deadline = std::chrono::steady_clock::now() + timeout_;
  char buffer[512];
  for (;;) {
    while (auto payload = reader_.next()) {
      auto message = wire::parse(*payload);
      if (!message || message->kind != 'A') {
        close_connection();
        return std::nullopt;
      }
      if (message->seq == seq) return message->allow;
      // An answer that came after its question was given up: that navigation stayed blocked.
    }
    if (reader_.broken()) break;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;  // the connection stays: a late answer is dropped
    pollfd p{fd_, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    reader_.feed(buffer, static_cast<std::size_t>(n));
  }
  close_connection();
  return std::nullopt;
}

}  // namespace platform::gtk
