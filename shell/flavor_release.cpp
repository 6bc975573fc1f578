/*
 * Release flavour: empty settings and no facilities, so compiled-in values apply.
 */
#include "shell/flavor.h"

namespace shell {

const FlavorSettings& flavor_settings() {
  static const FlavorSettings none;
  return none;
}

void start_flavor_facilities() {}

}  // namespace shell
