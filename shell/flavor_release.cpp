#include "shell/flavor.h"

namespace shell {

const FlavorSettings& flavor_settings() {
  static const FlavorSettings none;
  return none;
}

}  // namespace shell
