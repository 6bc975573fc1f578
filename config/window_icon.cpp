#include "config/window_icon.h"

#include "platform/icon.h"

namespace config {

std::optional<platform::Image> default_window_icon(int system_size) {
  const std::uint32_t size = system_size > 0 ? static_cast<std::uint32_t>(system_size) : 32;
  const std::span<const EmbeddedIcon> icons = embedded_icons();
  if (icons.empty()) return std::nullopt;
  // The smallest image at least as large as asked, so that scaling only ever shrinks when it can.
  const EmbeddedIcon* best = &icons.back();
  for (const EmbeddedIcon& icon : icons) {
    if (icon.width >= size && icon.height >= size &&
        (best->width < size || icon.width < best->width))
      best = &icon;
  }
  if (best->rgba.size() != std::size_t(best->width) * best->height * 4) return std::nullopt;
  return platform::scale_rgba(best->rgba, best->width, best->height, size, size);
}

}  // namespace config
