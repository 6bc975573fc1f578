// Installing an installer file that the backend announced (and verified): confirmation, backup,
// backend stop, hand-off, then exit; a failed hand-off is reported and the program restarts.
#include "updates/install_file.h"

#include <filesystem>
#include <system_error>

#include "backend/backend_control.h"
#include "platform/os/files.h"
#include "platform/threads.h"
#include "updates/install_steps.h"
#include "updates/updates.h"

namespace updates {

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
  if (auto usable = platform::check_executable_file(installer); !usable)
    return platform::Error{"installer " + usable.error()};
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
