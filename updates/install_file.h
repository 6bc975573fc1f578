// Handing an announced installer file over to be started.
#pragma once

#include <filesystem>
#include <string>

#include "platform/base/result.h"
#include "platform/os/process.h"

namespace updates {

inline constexpr const char* kInstallerPathVariable = "OMBELUNE_MAJ_EXE";

// The Windows hand-off: a hidden PowerShell that reads the path from OMBELUNE_MAJ_EXE, so the
// path never stands in a command text, and starts it with "/P" "/UPDATE" "/R". Waited for; exit
// code 0 means the installer started.
platform::ProcessSpec powershell_handoff(const std::string& path);

// The Linux hand-off: the file `installer` (the announced `path` made absolute) itself, started
// detached with the same arguments, and the variable set to `path` as announced; never through
// a shell.
platform::ProcessSpec direct_handoff(const std::filesystem::path& installer,
                                     const std::string& path);

// Starts the announced installer; a relative path is taken from our working folder. An error when
// the path is empty, names no executable regular file, or the start failed.
platform::Status hand_off_installer(const std::string& path);

}  // namespace updates
