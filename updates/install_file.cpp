// Installing an installer file that the backend announced (and verified): confirmation, backup,
// backend stop, hand-off, then exit; a failed hand-off is reported and the program restarts.
#include "updates/install_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "backend/backend_control.h"
#include "platform/runtime.h"
#include "updates/updates.h"

namespace updates {

namespace {

const std::vector<std::string> kInstallerArguments = {"/P", "/UPDATE", "/R"};

}  // namespace

platform::ProcessSpec powershell_handoff(const std::string& path) {
  platform::ProcessSpec spec;
  spec.program = "powershell";
  spec.args = {"-NoProfile", "-WindowStyle", "Hidden", "-Command",
               "Start-Process -FilePath $env:OMBELUNE_MAJ_EXE -ArgumentList '/P','/UPDATE','/R'"};
  spec.extra_env = {{kInstallerPathVariable, path}};
  return spec;
}

platform::ProcessSpec direct_handoff(const std::filesystem::path& installer,
                                     const std::string& path) {
  platform::ProcessSpec spec;
  spec.program = installer;
  spec.args = kInstallerArguments;
  spec.extra_env = {{kInstallerPathVariable, path}};
  spec.stdin_mode = platform::Stdio::null;
  spec.detached = true;
  return spec;
}

platform::Status hand_off_installer(const std::string& path) {
  if (path.empty()) return platform::Error{"no installer path"};
  // A relative path is taken from our working folder. Made absolute before anything else, so
  // that a name such as "-c" never reaches the interpreter of a script as an option.
  std::error_code error;
  const std::filesystem::path installer = std::filesystem::absolute(path, error);
  if (error) return platform::Error{"installer path: " + error.message()};
  struct stat info {};
  if (::stat(installer.c_str(), &info) != 0)
    return platform::Error{"installer not found: " + std::string(std::strerror(errno))};
  if (!S_ISREG(info.st_mode)) return platform::Error{"installer is not a file"};
  if (::access(installer.c_str(), X_OK) != 0) return platform::Error{"installer is not executable"};
  auto started = platform::spawn_process(direct_handoff(installer, path));
  if (!started) return platform::Error{"cannot start the installer: " + started.error()};
  return platform::Status::success();
}

void spawn_install_update_file(platform::AppHandle app, backend::BackendControlRef control,
                               std::string path) {
  platform::spawn_detached(
      [app = std::move(app), control = std::move(control), path = std::move(path)]() mutable {
        install_update_file(std::move(app), std::move(control), std::move(path));
      },
      "failed to spawn the installation");
}

void install_update_file(platform::AppHandle app, backend::BackendControlRef control,
                         std::string path) {
  const UpdateTexts texts = update_texts();
  const bool confirmed = app->dialogs().show_blocking(
      {std::string(texts.title), std::string(texts.file_update_verified),
       platform::MessageDialog::Kind::info,
       std::pair{std::string(texts.install), std::string(texts.later)}});
  if (!confirmed) return;

  if (!backup_succeeded(spawn_backup(control))) {
    app->dialogs().show({std::string(texts.title), std::string(texts.backup_failed),
                         platform::MessageDialog::Kind::warning, std::nullopt},
                        [](bool) {});
    return;
  }

  stop_backend_for_install(*app, std::move(control));

  if (hand_off_installer(path)) {
    app->exit(0);
    return;
  }
  app->dialogs().show_blocking({std::string(texts.title), std::string(texts.install_failed),
                                platform::MessageDialog::Kind::warning, std::nullopt});
  app->restart();
}

}  // namespace updates
