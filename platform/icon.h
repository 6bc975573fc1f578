// Window icon data handling shared by every platform.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/app.h"

namespace platform {

// The system's icon size in pixels (0 when the system cannot tell).
int system_icon_size();

// An RGBA image (rows top to bottom) resampled to `width` × `height` by averaging the source
// area under each target pixel, weighted by alpha so that transparent pixels add no colour.
Image scale_rgba(std::span<const std::uint8_t> rgba, std::uint32_t src_width,
                 std::uint32_t src_height, std::uint32_t width, std::uint32_t height);

}  // namespace platform
