// Windows paths in verbatim form ("\\?\C:\..." or "\\?\UNC\server\share\...").
#pragma once

#include <string>

namespace platform {

// The backend's base folder from the resource folder: a "\\?\" prefix is dropped unless "UNC"
// follows it (a share's verbatim path keeps its form).
std::string without_verbatim_prefix(std::string resource_folder);

}  // namespace platform
