// Windows icon pixels.
#pragma once

#include <cstdint>
#include <vector>

namespace platform {

// Windows icon pixels (BGRA rows) to RGBA: when no alpha byte is set, alpha comes from the mask
// (opaque where the mask's first byte is 0); then blue and red are swapped.
void icon_bgra_to_rgba(std::vector<std::uint8_t>& pixels, const std::vector<std::uint8_t>* mask);

}  // namespace platform
