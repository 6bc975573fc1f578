#include "platform/gtk/single_instance.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/gtk/accept_gate.h"
#include "platform/os/private_folder.h"

namespace platform::gtk {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// A hand-over is a short JSON object; anything longer is not one of ours.
constexpr std::size_t kMaxMessageBytes = 1 << 20;
// A client that connects and stays silent is dropped after this long.
constexpr guint kReadTimeoutMs = 5000;
// Launches hand over one at a time and at once; more than this many at a time are not ours.
constexpr std::size_t kMaxClients = 16;
// How long a second launch keeps trying a first instance that is still starting.
constexpr auto kConnectPatience = 3s;
constexpr auto kConnectRetry = 50ms;
constexpr int kSendTimeoutSeconds = 5;
// A token travels to the compositor or the X server as it is: a short printable ASCII text.
constexpr std::size_t kMaxTokenBytes = 1024;
constexpr const char* kXdgActivationVar = "XDG_ACTIVATION_TOKEN";
constexpr const char* kStartupIdVar = "DESKTOP_STARTUP_ID";
constexpr const char* kXdgActivationField = "xdg_activation_token";
constexpr const char* kStartupIdField = "desktop_startup_id";

bool is_token(std::string_view text) {
  if (text.empty() || text.size() > kMaxTokenBytes) return false;
  for (char c : text)
    if (c < 0x21 || c > 0x7e) return false;
  return true;
}

std::string take_variable(const char* name) {
  const char* value = std::getenv(name);
  std::string text = value && is_token(value) ? value : "";
  ::unsetenv(name);
  return text;
}

struct Paths {
  std::string lock;
  std::string socket;
};

// Names the files after the identifier, keeping only characters that are safe in a file name.
std::string file_stem(const std::string& identifier) {
  std::string stem;
  for (char c : identifier) {
    bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '.' || c == '-' || c == '_';
    stem.push_back(safe ? c : '_');
  }
  if (stem.empty() || stem[0] == '.') stem.insert(0, "app");
  return stem;
}

bool fits_socket_path(const std::string& path) {
  return path.size() < sizeof(sockaddr_un{}.sun_path);
}

// $XDG_RUNTIME_DIR as it should be: a folder of this user's, closed to everyone else.
bool private_runtime_dir(const char* dir) {
  struct stat st {};
  return dir != nullptr && dir[0] == '/' && ::stat(dir, &st) == 0 && S_ISDIR(st.st_mode) &&
         st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

Result<Paths> runtime_paths(const std::string& identifier,
                            const std::filesystem::path& cache_folder) {
  const std::string stem = file_stem(identifier);
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (private_runtime_dir(xdg)) {
    Paths p{std::string(xdg) + "/" + stem + ".lock", std::string(xdg) + "/" + stem + ".sock"};
    if (fits_socket_path(p.socket)) return p;
  }
  if (cache_folder.empty() || cache_folder.is_relative())
    return Error{"no runtime folder and no cache folder"};
  const std::string dir = (cache_folder / stem / "instance").string();
  Paths p{dir + "/" + stem + ".lock", dir + "/" + stem + ".sock"};
  if (!fits_socket_path(p.socket)) return Error{p.socket + ": too long for a socket"};
  if (auto made = make_exclusive_folder(dir); !made) return Error{made.error()};
  return p;
}

sockaddr_un socket_address(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  path.copy(addr.sun_path, sizeof(addr.sun_path) - 1);
  return addr;
}

std::string make_message(const std::vector<std::string>& args, const ActivationToken& token) {
  std::error_code ec;
  std::string cwd = std::filesystem::current_path(ec).string();
  json doc{{"args", args}, {"cwd", cwd}};
  if (is_token(token.xdg_activation)) doc[kXdgActivationField] = token.xdg_activation;
  if (is_token(token.startup_id)) doc[kStartupIdField] = token.startup_id;
  // Arguments need not be UTF-8; the receiver only needs to know that a launch happened.
  return doc.dump(-1, ' ', false, json::error_handler_t::replace);
}

// An optional token field: anything but a token is none, the hand-over still counts.
std::string token_field(const json& doc, const char* name) {
  auto field = doc.find(name);
  if (field == doc.end() || !field->is_string()) return {};
  const auto& text = field->get_ref<const std::string&>();
  return is_token(text) ? text : std::string();
}

std::optional<Handover> parse_message(const std::string& text) {
  json doc = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return std::nullopt;
  auto args = doc.find("args");
  auto cwd = doc.find("cwd");
  if (args == doc.end() || !args->is_array() || cwd == doc.end() || !cwd->is_string()) {
    return std::nullopt;
  }
  Handover handover;
  for (const auto& a : *args) {
    if (!a.is_string()) return std::nullopt;
    handover.args.push_back(a.get<std::string>());
  }
  handover.cwd = cwd->get<std::string>();
  handover.token = {token_field(doc, kXdgActivationField), token_field(doc, kStartupIdField)};
  return handover;
}

// True when the whole message reached a listening first instance.
bool send_message(const std::string& socket_path, const std::string& message) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  timeval timeout{kSendTimeoutSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
  sockaddr_un addr = socket_address(socket_path);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  std::string_view rest(message);
  while (ok && !rest.empty()) {
    ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    if (n > 0) rest.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
  return ok;
}

class Unguarded final : public SingleInstance {
 public:
  void release() override {}
};

// The first instance. GLib callbacks run on the main thread; release() may come from another
// thread (a restart), so fd state is guarded and connection records live until destruction.
class Listener final : public SingleInstance {
 public:
  Listener(int lock_fd, int listen_fd, std::string socket_path, Handoff on_handoff)
      : lock_fd_(lock_fd),
        listen_fd_(listen_fd),
        socket_path_(std::move(socket_path)),
        on_handoff_(std::move(on_handoff)),
        gate_(listen_fd_, kMaxClients, G_PRIORITY_DEFAULT, [this] { accept_pending(); }) {}

  ~Listener() override {
    release();
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [key, c] : connections_) drop_sources(*c);
  }

  void release() override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (released_) return;
    released_ = true;
    gate_.stop();
    for (auto& [key, c] : connections_) close_locked(*c);
    // The socket goes first, while the lock still tells others to keep off it.
    ::unlink(socket_path_.c_str());
    ::close(listen_fd_);
    ::close(lock_fd_);
  }

 private:
  struct Connection {
    Listener* owner = nullptr;
    int fd = -1;
    std::string data;
    GSource* io = nullptr;
    GSource* timer = nullptr;
  };

  static gboolean on_readable(gint, GIOCondition, gpointer data) {
    auto* c = static_cast<Connection*>(data);
    c->owner->read_from(*c);
    return G_SOURCE_CONTINUE;  // a finished connection has destroyed its own source
  }

  static gboolean on_timeout(gpointer data) {
    auto* c = static_cast<Connection*>(data);
    std::lock_guard<std::mutex> lock(c->owner->mutex_);
    c->owner->finish_locked(*c);
    return G_SOURCE_REMOVE;
  }

  void accept_pending() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (released_) return;
    while (true) {
      int fd = gate_.accept();
      if (fd < 0) return;  // none now, or the gate waits for room
      ucred peer{};
      socklen_t len = sizeof(peer);
      if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::getuid()) {
        ::close(fd);
        gate_.ended();
        continue;
      }
      auto c = std::make_unique<Connection>();
      c->owner = this;
      c->fd = fd;
      c->io = g_unix_fd_source_new(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR));
      g_source_set_callback(c->io, G_SOURCE_FUNC(&Listener::on_readable), c.get(), nullptr);
      g_source_attach(c->io, nullptr);
      c->timer = g_timeout_source_new(kReadTimeoutMs);
      g_source_set_callback(c->timer, &Listener::on_timeout, c.get(), nullptr);
      g_source_attach(c->timer, nullptr);
      Connection* key = c.get();
      connections_.emplace(key, std::move(c));
    }
  }

  void read_from(Connection& c) {
    std::optional<Handover> message;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (c.fd < 0) return;
      char buffer[16384];
      while (true) {
        ssize_t n = ::read(c.fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;  // more to come
        if (n > 0 && c.data.size() + static_cast<std::size_t>(n) <= kMaxMessageBytes) {
          c.data.append(buffer, static_cast<std::size_t>(n));
          continue;
        }
        // End of the message, a read error, or a message too long.
        if (n == 0) message = parse_message(c.data);
        finish_locked(c);
        break;
      }
    }
    if (message && on_handoff_) {
      try {
        on_handoff_(std::move(*message));
      } catch (...) {
        // Nothing may unwind into GLib; a failed hand-over only loses that one launch.
      }
    }
  }

  // Closes a connection and forgets it; its record is freed here, on the main thread.
  void finish_locked(Connection& c) {
    close_locked(c);
    if (released_) return;  // release() may race a callback; records then live until the end
    drop_sources(c);
    connections_.erase(&c);
    gate_.ended();
  }

  void close_locked(Connection& c) {
    if (c.fd < 0) return;
    g_source_destroy(c.io);
    g_source_destroy(c.timer);
    ::close(c.fd);
    c.fd = -1;
  }

  static void drop_sources(Connection& c) {
    if (c.io) g_source_unref(c.io);
    if (c.timer) g_source_unref(c.timer);
    c.io = c.timer = nullptr;
  }

  std::mutex mutex_;
  bool released_ = false;
  int lock_fd_;
  int listen_fd_;
  std::string socket_path_;
  Handoff on_handoff_;
  std::map<Connection*, std::unique_ptr<Connection>> connections_;
  AcceptGate gate_;  // last: its sources call back into the members above
};

// Called while holding the lock, so no other process is using the socket path.
int listen_on(const std::string& socket_path) {
  ::unlink(socket_path.c_str());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  sockaddr_un addr = socket_address(socket_path);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(fd, 16) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

ActivationToken take_activation_token() {
  return {take_variable(kXdgActivationVar), take_variable(kStartupIdVar)};
}

using Instance = std::unique_ptr<SingleInstance>;

Result<Instance> SingleInstance::acquire(const std::string& identifier,
                                         const std::vector<std::string>& args,
                                         const ActivationToken& token, Handoff on_handoff,
                                         const std::filesystem::path& cache_folder) {
  auto paths = runtime_paths(identifier, cache_folder);
  if (!paths)
    return Error{"no private folder for the single-instance lock (" + paths.error() +
                 "); XDG_RUNTIME_DIR should name a folder of this user's with mode 0700"};
  int lock_fd = ::open(paths->lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) return Instance(std::make_unique<Unguarded>());

  const std::string message = make_message(args, token);
  const auto deadline = std::chrono::steady_clock::now() + kConnectPatience;
  while (true) {
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) {
      int listen_fd = listen_on(paths->socket);
      if (listen_fd < 0) {
        // Without a listener, holding the lock would silently swallow every later launch.
        ::close(lock_fd);
        return Instance(std::make_unique<Unguarded>());
      }
      return Instance(
          std::make_unique<Listener>(lock_fd, listen_fd, paths->socket, std::move(on_handoff)));
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      ::close(lock_fd);
      return Instance(std::make_unique<Unguarded>());
    }
    // The lock is held: a first instance runs, or is starting and not listening yet. Should it
    // end meanwhile, the next turn takes the lock and this launch becomes the first.
    if (send_message(paths->socket, message) || std::chrono::steady_clock::now() >= deadline) {
      ::close(lock_fd);
      return Instance();  // handed over
    }
    std::this_thread::sleep_for(kConnectRetry);
  }
}

}  // namespace platform::gtk
