#include "platform/gtk/navigation_channel.h"

#include <glib-unix.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "platform/gtk/accept_gate.h"
#include "platform/gtk/main_thread.h"
#include "platform/gtk/navigation.h"
#include "platform/gtk/web_process/wire.h"

namespace platform::gtk {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kSecretBytes = 32;
constexpr char kSocketName[] = "s";
// The answers run the program's navigation handlers, which may do anything a window handler
// does. Above default priority they could run in a turn where GLib skipped GDK's check on
// Wayland, with the display's read still open: anything that then waits for the compositor
// would wait for ever. At the priority of input they still come before the engine and drawing.
constexpr gint kChannelPriority = G_PRIORITY_DEFAULT;
// Until a peer has greeted with the secret it gets little: a greeting is a few dozen bytes and
// comes at once (a web process greets as it connects), and few such peers wait at a time.
constexpr std::size_t kMaxGreetingFrame = 256;
constexpr guint kGreetingTimeoutMs = 5000;
constexpr std::size_t kMaxWaitingPeers = 16;

struct Connection {
  int fd = -1;
  guint source = 0;
  guint greeting_timer = 0;
  bool greeted = false;
  wire::FrameReader reader{kMaxGreetingFrame};
};

struct Channel {
  fs::path folder;
  fs::path socket;
  std::string secret;
  int listen_fd = -1;
  std::unique_ptr<AcceptGate> gate;
  std::map<int, std::unique_ptr<Connection>> connections;
  bool running = false;
};

Channel* g_channel = nullptr;

std::string random_secret() {
  unsigned char bytes[kSecretBytes];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {};
    got += static_cast<std::size_t>(n);
  }
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned char b : bytes) {
    text.push_back(kHex[b >> 4]);
    text.push_back(kHex[b & 15]);
  }
  return text;
}

// Compares every byte whatever the first difference, so the time taken tells nothing.
bool same_secret(const std::string& given, const std::string& expected) {
  if (given.size() != expected.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < given.size(); ++i)
    diff |= static_cast<unsigned char>(given[i] ^ expected[i]);
  return diff == 0;
}

// Folders of earlier runs that ended without closing their channel (a restart, a crash).
void remove_stale_folders(const fs::path& parent, const std::string& prefix) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(parent, ec)) {
    std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) != 0) continue;
    long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
    if (pid <= 0 || pid == getpid() || kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
      continue;
    fs::remove_all(entry.path(), ec);
  }
}

// Closes a connection and forgets it; `keep_source` when its source is being removed by
// returning from its callback.
void drop(Connection* connection, bool keep_source = false) {
  if (!g_channel) return;
  if (!keep_source) g_source_remove(connection->source);
  if (connection->greeting_timer) g_source_remove(connection->greeting_timer);
  close(connection->fd);
  if (!connection->greeted) g_channel->gate->ended();
  g_channel->connections.erase(connection->fd);  // deletes `connection`
}

bool send_answer(int fd, const std::string& bytes) {
  // A module that stops reading must not stall the program: its connection goes instead.
  ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  return n == static_cast<ssize_t>(bytes.size());
}

// False when the connection must go.
bool handle(Connection& connection, const std::string& payload) {
  auto message = wire::parse(payload);
  if (!message) return false;
  if (!connection.greeted) {
    if (message->kind != 'H' || !same_secret(message->text, g_channel->secret)) return false;
    connection.greeted = true;
    g_source_remove(connection.greeting_timer);
    connection.greeting_timer = 0;
    connection.reader.set_max(wire::kMaxFrame);
    g_channel->gate->ended();  // no longer waiting
    g_channel->running = true;
    return true;
  }
  if (message->kind != 'Q') return false;
  bool allow = NavigationGuard::decide_for_page(message->page, message->text);
  // The handler may have closed the channel (the process is ending).
  return g_channel && send_answer(connection.fd, wire::answer(message->seq, allow));
}

// Reads what has arrived and answers it. False when the connection must go.
bool serve(Connection& connection) {
  char buffer[16384];
  for (;;) {
    ssize_t n = read(connection.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n <= 0) return false;
    connection.reader.feed(buffer, static_cast<std::size_t>(n));
    // Frame by frame as bytes come: a peer that has not greeted never gets more than a
    // greeting's worth of memory.
    while (auto payload = connection.reader.next())
      if (!handle(connection, *payload) || !g_channel) return false;
    if (connection.reader.broken()) return false;
  }
}

gboolean on_readable(gint, GIOCondition, gpointer data) {
  return guarded("navigation channel", [&]() -> gboolean {
    auto* connection = static_cast<Connection*>(data);
    if (serve(*connection)) return G_SOURCE_CONTINUE;
    drop(connection, /*keep_source=*/true);
    return G_SOURCE_REMOVE;
  });
}

gboolean on_greeting_late(gpointer data) {
  auto* connection = static_cast<Connection*>(data);
  connection->greeting_timer = 0;  // removed by returning
  drop(connection);
  return G_SOURCE_REMOVE;
}

void accept_peers() {
  guarded("navigation channel", [&] {
    while (g_channel) {
      int fd = g_channel->gate->accept();
      if (fd < 0) return;
      ucred peer{};
      socklen_t size = sizeof peer;
      if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != geteuid()) {
        close(fd);
        g_channel->gate->ended();
        continue;
      }
      auto connection = std::make_unique<Connection>();
      Connection* raw = connection.get();
      raw->fd = fd;
      raw->source =
          g_unix_fd_add_full(kChannelPriority, fd, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR),
                             on_readable, raw, nullptr);
      raw->greeting_timer = g_timeout_add(kGreetingTimeoutMs, on_greeting_late, raw);
      g_channel->connections[fd] = std::move(connection);
      // The greeting is usually there already: a web process greets before it loads anything,
      // and the first navigation it asks about must find the checks running.
      if (!serve(*raw)) drop(raw);
    }
  });
}

}  // namespace

bool enable_navigation_checks(WebKitWebContext* context, const fs::path& resource_dir,
                              const std::string& identifier) {
  fs::path module = resource_dir / OMB_WEB_PROCESS_MODULE;
  std::error_code ec;
  if (!fs::is_regular_file(module, ec)) {
    std::fprintf(stderr,
                 "navigation checks unavailable: %s not found; windows will only open the "
                 "application's own addresses\n",
                 module.c_str());
    std::fflush(stderr);
    return false;
  }
  auto channel = std::make_unique<Channel>();
  channel->secret = random_secret();
  std::string prefix = identifier + "-nav-";
  for (fs::path parent : {fs::path(g_get_user_runtime_dir()), fs::path(g_get_tmp_dir())}) {
    remove_stale_folders(parent, prefix);
    std::string pattern = (parent / (prefix + std::to_string(getpid()) + "-XXXXXX")).string();
    if ((pattern.size() + 2 + std::strlen(kSocketName)) >= sizeof(sockaddr_un::sun_path)) continue;
    if (!mkdtemp(pattern.data())) continue;  // mode 0700
    channel->folder = pattern;
    break;
  }
  int fd = -1;
  if (!channel->folder.empty() && !channel->secret.empty()) {
    channel->socket = channel->folder / kSocketName;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, channel->socket.c_str());
    fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd >= 0 && (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
                    listen(fd, SOMAXCONN) != 0)) {
      close(fd);
      fd = -1;
    }
  }
  if (fd < 0) {
    std::fprintf(stderr,
                 "navigation checks unavailable: cannot open their channel (%s); windows will "
                 "only open the application's own addresses\n",
                 std::strerror(errno));
    std::fflush(stderr);
    if (!channel->folder.empty()) fs::remove_all(channel->folder, ec);
    return false;
  }
  channel->listen_fd = fd;
  channel->gate =
      std::make_unique<AcceptGate>(fd, kMaxWaitingPeers, kChannelPriority, accept_peers);
  g_channel = channel.release();

  webkit_web_context_set_web_extensions_directory(context, module.parent_path().c_str());
  webkit_web_context_set_web_extensions_initialization_user_data(
      context, g_variant_new("(sst)", g_channel->socket.c_str(), g_channel->secret.c_str(),
                             static_cast<guint64>(kNavigationAnswerTimeout.count())));
  return true;
}

bool navigation_checks_running() { return g_channel && g_channel->running; }

void close_navigation_channel() {
  if (!g_channel) return;
  std::unique_ptr<Channel> channel(g_channel);
  g_channel = nullptr;
  for (auto& [fd, connection] : channel->connections) {
    if (connection->source) g_source_remove(connection->source);
    if (connection->greeting_timer) g_source_remove(connection->greeting_timer);
    close(fd);
  }
  channel->gate.reset();
  close(channel->listen_fd);
  std::error_code ec;
  fs::remove_all(channel->folder, ec);
}

fs::path navigation_channel_path() { return g_channel ? g_channel->socket : fs::path(); }

}  // namespace platform::gtk
