// Window icon data handling shared by every platform.
#pragma once

#include <cstdint>
#include <vector>

namespace platform {

// The system's icon size in pixels (0 when the system cannot tell).
int system_icon_size();

// Windows icon pixels (BGRA rows) to RGBA: when no alpha byte is set, alpha comes from the mask
// (opaque where the mask's first byte is 0); then blue and red are swapped.
void icon_bgra_to_rgba(std::vector<std::uint8_t>& pixels, const std::vector<std::uint8_t>* mask);

}  // namespace platform
