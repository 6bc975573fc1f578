/*
 * Converts Windows icon pixels in place from BGRA to RGBA, taking alpha from the mask only when
 * every alpha byte is zero, then swapping blue and red.
 */
#include "platform/windows_data/icon_pixels.h"

#include <algorithm>
#include <utility>

namespace platform {

void icon_bgra_to_rgba(std::vector<std::uint8_t>& pixels, const std::vector<std::uint8_t>* mask) {
  const std::size_t count = pixels.size() / 4;
  bool has_alpha = false;
  for (std::size_t i = 0; i < count && !has_alpha; ++i) has_alpha = pixels[4 * i + 3] != 0;
  if (!has_alpha && mask) {
    const std::size_t n = std::min(count, mask->size() / 4);
    for (std::size_t i = 0; i < n; ++i) pixels[4 * i + 3] = (*mask)[4 * i] == 0 ? 255 : 0;
  }
  for (std::size_t i = 0; i < count; ++i) std::swap(pixels[4 * i], pixels[4 * i + 2]);
}

}  // namespace platform
