// Child processes with pipes, on POSIX spawn. Every descriptor the layer opens is close-on-exec,
// so a child inherits only the ends handed to it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/result.h"

namespace platform {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

enum class Stdio { inherit, pipe, null };

struct ProcessSpec {
  // Used as given: no PATH search. A relative path is taken from our working folder, not the
  // child's.
  std::filesystem::path program;
  std::vector<std::string> args;  // without argv[0]
  std::optional<std::filesystem::path> working_dir;
  std::vector<std::pair<std::string, std::string>> extra_env;  // added to the inherited environment
  Stdio stdin_mode = Stdio::inherit;
  Stdio stdout_mode = Stdio::inherit;
  Stdio stderr_mode = Stdio::inherit;
  // A process of its own session that outlives us (installers, a restart). Never waited for:
  // a thread of ours reaps it, and the returned child holds no process.
  bool detached = false;
};

class ChildProcess {
 public:
  ChildProcess() = default;
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  ChildProcess(ChildProcess&& other) noexcept
      : pid_(std::exchange(other.pid_, -1)), status_(std::exchange(other.status_, std::nullopt)) {}
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Releasing the handle neither stops nor waits for the process.
  ~ChildProcess() = default;

  // The exit status below is the exit code of a process that exited, 128 + the signal number of
  // one that a signal ended. It is kept once observed, since the process is reaped then.

  pid_t pid() const { return pid_; }
  // Zero-timeout check: the exit status once the process has ended, otherwise nothing.
  // A failed check reports nothing.
  std::optional<int> try_wait();
  // Blocks until the process ends; its exit code, or -1 when it could not be observed.
  int wait();
  // Forced end (SIGKILL); the outcome is not reported. Does nothing once the end was observed.
  void kill();

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

struct SpawnedProcess {
  ChildProcess child;
  UniqueFd stdin_write;  // valid when stdin_mode was pipe
  UniqueFd stdout_read;  // valid when stdout_mode was pipe
};

// The environment as the program received it, kept before anything of ours changes it (the
// engine's switches, set for this process alone): every child starts from it. Kept by the first
// call; until then children start from the current environment.
void keep_received_environment();
// "NAME=value" texts: the kept environment, or the current one when none was kept.
std::vector<std::string> inherited_environment();

// Starts the process; on failure the error is the operating system's description, e.g.
// "No such file or directory". The child starts with SIGPIPE at its default and no signal blocked.
Result<SpawnedProcess> spawn_process(const ProcessSpec& spec);

// Writes all of `data`, repeating interrupted writes. False on any other error (EPIPE included:
// SIGPIPE is ignored process-wide from the first spawn or write on).
bool write_all(int fd, std::string_view data);

}  // namespace platform
