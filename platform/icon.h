// Window icon data handling shared by every platform.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/app.h"

namespace platform {

// The system's icon size in pixels (0 when the system cannot tell).
int system_icon_size();

// Windows icon pixels (BGRA rows) to RGBA: when no alpha byte is set, alpha comes from the mask
// (opaque where the mask's first byte is 0); then blue and red are swapped.
void icon_bgra_to_rgba(std::vector<std::uint8_t>& pixels, const std::vector<std::uint8_t>* mask);

// An RGBA image (rows top to bottom) resampled to `width` × `height` by averaging the source
// area under each target pixel, weighted by alpha so that transparent pixels add no colour.
Image scale_rgba(std::span<const std::uint8_t> rgba, std::uint32_t src_width,
                 std::uint32_t src_height, std::uint32_t width, std::uint32_t height);

}  // namespace platform
