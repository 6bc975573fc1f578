/*
 * Turns the embedded icons into images, dropping any whose byte count is not width × height × 4.
 * When a positive system size has no image of exactly that width, it adds one scaled to that
 * square size.
 */
#include "config/window_icon.h"

#include <algorithm>

#include "platform/icon.h"

namespace config {

std::vector<platform::Image> window_icons(int system_size) {
  std::vector<platform::Image> out;
  const std::span<const EmbeddedIcon> icons = embedded_icons();
  for (const EmbeddedIcon& icon : icons) {
    if (icon.rgba.size() != std::size_t(icon.width) * icon.height * 4) continue;
    out.push_back({icon.width, icon.height, {icon.rgba.begin(), icon.rgba.end()}});
  }
  if (system_size <= 0 || out.empty()) return out;
  const auto size = static_cast<std::uint32_t>(system_size);
  if (std::any_of(out.begin(), out.end(), [&](const auto& i) { return i.width == size; }))
    return out;
  // The smallest image at least as large as asked, so that scaling only ever shrinks when it can.
  const platform::Image* best = &out.back();
  for (const platform::Image& icon : out)
    if (icon.width >= size && icon.width < best->width) best = &icon;
  platform::Image scaled = platform::scale_rgba(best->rgba, best->width, best->height, size, size);
  // The scaled image goes before the first wider one, or at the end when none is wider, so 16, 32,
  // 48, 64 in the example.
  auto place = std::find_if(out.begin(), out.end(), [&](const auto& i) { return i.width > size; });
  out.insert(place, std::move(scaled));
  return out;
}

}  // namespace config
