/*
 * Starts child processes with posix_spawn and connects each standard stream to ours, to /dev/null
 * or to a fresh close-on-exec pipe. The parent's pipe end is handed back in SpawnedProcess, and
 * the child's end closes when the local Pipe goes out of scope after spawning. The child's
 * environment is the copy kept by keep_received_environment, or else the live environ, with the
 * extra variables replacing any of the same name. ChildProcess caches the exit status once reaped,
 * so later waits and kills never touch a pid the system may have reused. Detached children are
 * reaped by a background thread, and SIGPIPE is ignored once so that writes to an ended child fail
 * with EPIPE.
 */
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <tuple>

#include "platform/base/fatal.h"
#include "platform/os/process.h"

// The live environment of this process, read by current_environment.
extern char** environ;

namespace platform {
namespace {

// A write to a backend that has ended must fail with EPIPE rather than end the whole program.
void ignore_sigpipe_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction current {};
    // Only the default disposition is replaced; a handler or ignore set elsewhere is left as it
    // is.
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
      signal(SIGPIPE, SIG_IGN);
    }
  });
}

// Wraps an errno value in an Error carrying the system's description of it.
Error os_error(int err) { return Error{std::strerror(err)}; }

// A normal exit gives its code; death by a signal gives 128 plus the signal number, as shells
// report it, so SIGKILL (9) gives 137; any other status gives -1.
int status_code(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Keeps a pipe end off 0..2, so that placing the child's ends there cannot clobber another end.
bool move_above_stdio(UniqueFd& fd) {
  if (fd.get() > 2) return true;
  // F_DUPFD_CLOEXEC returns the lowest free descriptor at 3 or above, still close-on-exec; reset
  // then closes the low one.
  int moved = fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
  if (moved < 0) return false;
  fd.reset(moved);
  return true;
}

// Owns both ends; any end not moved out closes when the Pipe is destroyed.
struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;
};

Result<Pipe> make_pipe() {
  int fds[2];
  // Both ends start close-on-exec, so a child sees only the copy placed on its standard stream by
  // dup2, which clears that flag.
  if (pipe2(fds, O_CLOEXEC) != 0) return os_error(errno);
  Pipe p{UniqueFd(fds[0]), UniqueFd(fds[1])};
  if (!move_above_stdio(p.read_end) || !move_above_stdio(p.write_end)) return os_error(errno);
  return p;
}

// posix_spawn's C attribute objects, released on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

std::mutex g_received_mutex;
// Empty until keep_received_environment runs; read and written under g_received_mutex because any
// thread may spawn.
std::optional<std::vector<std::string>> g_received;

std::vector<std::string> current_environment() {
  std::vector<std::string> env;
  // environ may be null; the loop stops at its terminating null entry.
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  return env;
}

// The inherited environment with each extra variable added, replacing one of the same name.
std::vector<std::string> child_environment(const ProcessSpec& spec) {
  std::vector<std::string> env;
  for (const std::string& text : inherited_environment()) {
    std::string_view entry(text);
    // The name is the text before the first '='; an entry without '=' is compared whole.
    std::string_view name = entry.substr(0, entry.find('='));
    bool replaced = false;
    // Example: inherited "LANG=C" with extra {"LANG", "fr_FR"} is dropped here, and "LANG=fr_FR"
    // is appended below.
    for (const auto& [key, value] : spec.extra_env) replaced = replaced || key == name;
    if (!replaced) env.emplace_back(entry);
  }
  for (const auto& [key, value] : spec.extra_env) env.push_back(key + "=" + value);
  return env;
}

// The pointers point into `texts`' buffers, so `texts` must outlive the result and not be resized;
// the trailing null ends argv or envp.
std::vector<char*> c_strings(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// Sets up one of the child's standard streams; for a pipe, `pipe` receives both ends.
Status plan_stream(SpawnSetup& setup, Stdio mode, int target, std::optional<Pipe>& pipe) {
  int err = 0;
  switch (mode) {
    case Stdio::inherit:
      break;
    case Stdio::null:
      // Opened in the child directly at `target`: read-only for stdin, write-only for stdout and
      // stderr.
      err = posix_spawn_file_actions_addopen(&setup.actions, target, "/dev/null",
                                             target == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
      break;
    case Stdio::pipe: {
      auto made = make_pipe();
      if (!made) return Error{made.error()};
      pipe = std::move(made.value());
      // The child reads its stdin from the read end and writes stdout or stderr to the write end;
      // the other end stays with us.
      int child_end = target == STDIN_FILENO ? pipe->read_end.get() : pipe->write_end.get();
      err = posix_spawn_file_actions_adddup2(&setup.actions, child_end, target);
      break;
    }
  }
  if (err) return os_error(err);
  return Status::success();
}

// A detached process is never waited for by its caller, so a thread of ours reaps it.
void reap_in_background(pid_t pid) {
  try {
    std::thread([pid] {
      int status = 0;
      // Retries only when interrupted; the exit status is discarded, since nobody asks for it.
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error& error) {
    fatal("failed to spawn thread: " + error.code().message());
  }
}

}  // namespace

// Only the first call captures the environment, so later changes to environ leave the kept copy
// untouched.
void keep_received_environment() {
  std::lock_guard<std::mutex> lock(g_received_mutex);
  if (!g_received) g_received = current_environment();
}

std::vector<std::string> inherited_environment() {
  {
    std::lock_guard<std::mutex> lock(g_received_mutex);
    // A copy is returned under the lock; without a kept copy, environ is read after the lock is
    // released.
    if (g_received) return *g_received;
  }
  return current_environment();
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // The self-move guard keeps reset from closing the descriptor being adopted.
  if (this != &other) reset(other.release());
  return *this;
}

void UniqueFd::reset(int fd) {
  // A negative value means empty; errors from close are not reported.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // Any process this handle held is abandoned without being waited for or stopped.
    pid_ = std::exchange(other.pid_, -1);
    status_ = std::exchange(other.status_, std::nullopt);
  }
  return *this;
}

std::optional<int> ChildProcess::try_wait() {
  // Without the pid check, waitpid with 0 or -1 would reap any child of ours.
  if (status_ || pid_ <= 0) return status_;
  int status = 0;
  pid_t r;
  do {
    // WNOHANG yields 0 while the child runs, leaving status_ empty; so does any error other than
    // EINTR.
    r = waitpid(pid_, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == pid_) status_ = status_code(status);
  return status_;
}

int ChildProcess::wait() {
  if (status_ || pid_ <= 0) return status_.value_or(-1);
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid_, &status, 0);
  } while (r < 0 && errno == EINTR);
  // A failed wait caches nothing, so a later call tries again.
  if (r != pid_) return -1;
  status_ = status_code(status);
  return *status_;
}

void ChildProcess::kill() {
  // Once reaped, the number may already belong to another process.
  if (status_ || pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
}

Result<SpawnedProcess> spawn_process(const ProcessSpec& spec) {
  // Ignored before any pipe exists, so writing to this child's stdin after it ends gives EPIPE.
  ignore_sigpipe_once();
  SpawnSetup setup;

  std::optional<Pipe> in_pipe, out_pipe, unused;
  if (spec.stderr_mode == Stdio::pipe) return os_error(EINVAL);  // there is no end to hand back
  // Streams are planned in the order stdin, stdout, stderr; on a failure, pipes already made close
  // with their optionals.
  for (auto [mode, target, pipe] : {std::tuple{spec.stdin_mode, STDIN_FILENO, &in_pipe},
                                    std::tuple{spec.stdout_mode, STDOUT_FILENO, &out_pipe},
                                    std::tuple{spec.stderr_mode, STDERR_FILENO, &unused}}) {
    if (auto planned = plan_stream(setup, mode, target, *pipe); !planned) {
      return Error{planned.error()};
    }
  }

  std::filesystem::path program = spec.program;
  if (spec.working_dir) {
    // The child changes directory before exec, so a relative program would resolve there;
    // "bin/tool" is made absolute against our directory first.
    if (program.is_relative()) {
      std::error_code ec;
      program = std::filesystem::absolute(program, ec);
      if (ec) return Error{ec.message()};
    }
    if (int err = posix_spawn_file_actions_addchdir_np(&setup.actions, spec.working_dir->c_str())) {
      return os_error(err);
    }
  }

  // Our ignored SIGPIPE and any signals blocked on this thread must not reach the child.
  sigset_t defaults, empty;
  // SETSIGDEF restores SIGPIPE's default in the child, and SETSIGMASK with the empty set unblocks
  // every signal.
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&empty);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  // A new session detaches the child from our process group and controlling terminal.
  if (spec.detached) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setsigdefault(&setup.attr, &defaults);
  posix_spawnattr_setsigmask(&setup.attr, &empty);
  if (int err = posix_spawnattr_setflags(&setup.attr, flags)) return os_error(err);

  std::vector<std::string> arg_texts;
  arg_texts.reserve(spec.args.size() + 1);
  // argv[0] is the program as passed to posix_spawn, so program "tool" with args {"-v"} gives
  // {"tool", "-v"}.
  arg_texts.push_back(program.string());
  arg_texts.insert(arg_texts.end(), spec.args.begin(), spec.args.end());
  std::vector<std::string> env_texts = child_environment(spec);
  // argv and envp point into arg_texts and env_texts, which live until posix_spawn has returned.
  std::vector<char*> argv = c_strings(arg_texts);
  std::vector<char*> envp = c_strings(env_texts);

  pid_t pid = -1;
  // posix_spawn reports its error as the return value rather than through errno.
  if (int err = posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(),
                            envp.data())) {
    return os_error(err);
  }

  SpawnedProcess spawned;
  // A detached child gets no handle; spawned.child keeps pid -1.
  if (spec.detached) {
    reap_in_background(pid);
  } else {
    spawned.child = ChildProcess(pid);
  }
  // The child's ends close here with the pipes; we keep ours.
  if (in_pipe) spawned.stdin_write = std::move(in_pipe->write_end);
  if (out_pipe) spawned.stdout_read = std::move(out_pipe->read_end);
  return spawned;
}

bool write_all(int fd, std::string_view data) {
  ignore_sigpipe_once();
  while (!data.empty()) {
    // Partial writes advance the view: 10 bytes with 4 written leaves 6 for the next write.
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace platform
