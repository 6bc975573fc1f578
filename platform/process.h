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

#include "platform/result.h"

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
  std::filesystem::path program;  // used as given: no PATH search
  std::vector<std::string> args;  // without argv[0]
  std::optional<std::filesystem::path> working_dir;
  std::vector<std::pair<std::string, std::string>> extra_env;  // added to the inherited environment
  Stdio stdin_mode = Stdio::inherit;
  Stdio stdout_mode = Stdio::inherit;
  Stdio stderr_mode = Stdio::inherit;
  // A process of its own session that outlives us (installers, a restart). Never waited for.
  bool detached = false;
};

class ChildProcess {
 public:
  ChildProcess() = default;
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  ChildProcess(ChildProcess&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Releasing the handle neither stops nor waits for the process.
  ~ChildProcess() = default;

  pid_t pid() const { return pid_; }
  // Zero-timeout check: the exit status once the process has ended, otherwise nothing.
  // A failed check reports nothing.
  std::optional<int> try_wait();
  // Blocks until the process ends; its exit code, or -1 when it could not be observed.
  int wait();
  // Forced end (SIGKILL); the outcome is not reported.
  void kill();

 private:
  pid_t pid_ = -1;
};

struct SpawnedProcess {
  ChildProcess child;
  UniqueFd stdin_write;  // valid when stdin_mode was pipe
  UniqueFd stdout_read;  // valid when stdout_mode was pipe
};

// Starts the process; on failure the error is the operating system's description.
Result<SpawnedProcess> spawn_process(const ProcessSpec& spec);

// Writes all of `data`, repeating interrupted writes. False on any other error (EPIPE included).
bool write_all(int fd, std::string_view data);

}  // namespace platform
