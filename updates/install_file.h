// Installing an installer file that the backend announced, and handing it over to be started.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "backend/backend_control.h"
#include "platform/app.h"
#include "platform/base/result.h"
#include "platform/os/process.h"

namespace updates {

inline constexpr const char* kInstallerPathVariable = "OMBELUNE_MAJ_EXE";
// The installer's arguments, on every system (the Windows hand-off is
// platform/windows_data/installer_handoff.h).
inline const std::vector<std::string> kInstallerArguments = {"/P", "/UPDATE", "/R"};

// The Linux hand-off: the file `installer` (the announced `path` made absolute) itself, started
// detached with the same arguments, and the variable set to `path` as announced; never through
// a shell.
platform::ProcessSpec direct_handoff(const std::filesystem::path& installer,
                                     const std::string& path);

// Starts the announced installer; a relative path is taken from our working folder. An error when
// the path is empty, names no executable regular file, or the start failed.
platform::Status hand_off_installer(const std::string& path);

// Confirmation, backup, backend stop, hand-off, then exit; a failed hand-off is reported and the
// program restarts.
void install_update_file(platform::AppHandle app, backend::BackendControlRef control,
                         std::string path);

}  // namespace updates
