// Starting a verified installer: a private folder, a file that cannot be swapped under us, a
// detached start, then the end of this process.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/os/process.h"
#include "platform/updater.h"
#include "platform/updater/updater_internal.h"

namespace platform {

namespace {

// mkdtemp replaces the trailing XXXXXX with random characters.
constexpr const char* kFolderTemplate = "ombelune-update-XXXXXX";
constexpr const char* kInstallerName = "installer";
constexpr mode_t kInstallerMode = 0700;

// Reads errno at the moment of the call, so it must run before any later call can change errno.
std::string system_error(const std::string& what) { return what + ": " + std::strerror(errno); }

// Loops over short writes and retries on EINTR; any other error returns false and leaves errno for
// the caller.
bool write_everything(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void remove_quietly(const std::filesystem::path& folder) {
  std::error_code ignored;
  // Errors are ignored, because the caller already has a failure to report.
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace

// Any mode not listed gives nullopt, which lets the caller reject it.
std::optional<std::vector<std::string>> install_mode_arguments(std::string_view install_mode) {
  if (install_mode == "passive") return std::vector<std::string>{"/P", "/UPDATE", "/R"};
  if (install_mode == "basicUi") return std::vector<std::string>{"/UPDATE"};
  if (install_mode == "quiet") return std::vector<std::string>{"/S", "/UPDATE", "/R"};
  return std::nullopt;
}

namespace updater_internal {

Status start_installer_and_exit(const std::vector<std::uint8_t>& installer,
                                const std::vector<std::string>& arguments,
                                const std::function<void()>& before_exit) {
  std::error_code ec;
  auto temp = std::filesystem::temp_directory_path(ec);
  if (ec) return Error{"no temporary folder: " + ec.message()};
  std::string folder_name = (temp / kFolderTemplate).string();
  // mkdtemp rewrites the template in place, which works because string::data is writable.
  if (::mkdtemp(folder_name.data()) == nullptr)  // mode 0700
    return Error{system_error("cannot create the installer folder")};
  std::filesystem::path folder = folder_name;
  std::filesystem::path path = folder / kInstallerName;

  int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kInstallerMode);
  if (fd < 0) {
    auto error = system_error("cannot create the installer");
    remove_quietly(folder);
    return Error{error};
  }
  bool written = write_everything(fd, installer.data(), installer.size());
  // The message is taken right after writing, while errno still belongs to the write.
  auto write_error = system_error("cannot write the installer");
  // A close failure replaces the message only when the write succeeded, so the first error is the
  // one reported.
  if (::close(fd) != 0 && written) {
    written = false;
    write_error = system_error("cannot write the installer");
  }
  if (!written) {
    remove_quietly(folder);
    return Error{write_error};
  }

  ProcessSpec spec;
  spec.program = path;
  spec.args = arguments;
  spec.stdin_mode = Stdio::null;
  spec.detached = true;
  auto started = spawn_process(spec);
  if (!started) {
    remove_quietly(folder);
    return Error{"cannot start the installer: " + started.error()};
  }
  // Only once the installer runs: until then this process stays the one instance (a failed
  // start is reported and the program goes on).
  if (before_exit) before_exit();
  // _Exit runs neither atexit handlers nor static destructors, so every output stream is flushed
  // by hand first.
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace updater_internal

}  // namespace platform
