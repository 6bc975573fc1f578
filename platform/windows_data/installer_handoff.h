// Handing an installer over to PowerShell on Windows.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/os/process.h"

namespace platform {

// A hidden PowerShell that reads the installer's path from the variable `path_variable` (set to
// `path`), so the path never stands in a command text, and starts it with `arguments` (plain
// switches such as "/P"). Waited for; exit code 0 means the installer started.
ProcessSpec powershell_handoff(const std::string& path, std::string_view path_variable,
                               const std::vector<std::string>& arguments);

}  // namespace platform
