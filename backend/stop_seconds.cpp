#include "backend/backend_control.h"
#include "shell/flavor.h"

namespace backend {

// Apart from the other commands, so that programs without a flavour can link them.
std::uint64_t quit_stop_seconds() {
  return shell::flavor_settings().stop_seconds.value_or(kQuitStopSeconds);
}

}  // namespace backend
