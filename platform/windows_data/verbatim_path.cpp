#include "platform/windows_data/verbatim_path.h"

#include <string_view>

namespace platform {

std::string without_verbatim_prefix(std::string resource_folder) {
  static constexpr std::string_view kVerbatim = "\\\\?\\";
  if (resource_folder.rfind(kVerbatim, 0) != 0) return resource_folder;
  std::string rest = resource_folder.substr(kVerbatim.size());
  if (rest.rfind("UNC", 0) == 0) return resource_folder;
  return rest;
}

}  // namespace platform
