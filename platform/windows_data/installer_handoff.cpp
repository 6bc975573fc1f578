/*
 * Builds a hidden PowerShell call whose Start-Process names the installer only through an
 * environment variable set in extra_env. Arguments are single-quoted and comma-joined, so
 * ['/P','/S'] gives -ArgumentList '/P','/S'.
 */
#include "platform/windows_data/installer_handoff.h"

namespace platform {

ProcessSpec powershell_handoff(const std::string& path, std::string_view path_variable,
                               const std::vector<std::string>& arguments) {
  std::string command = "Start-Process -FilePath $env:" + std::string(path_variable);
  command += " -ArgumentList ";
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) command += ',';
    command += "'" + arguments[i] + "'";
  }
  ProcessSpec spec;
  spec.program = "powershell";
  spec.args = {"-NoProfile", "-WindowStyle", "Hidden", "-Command", command};
  spec.extra_env = {{std::string(path_variable), path}};
  return spec;
}

}  // namespace platform
