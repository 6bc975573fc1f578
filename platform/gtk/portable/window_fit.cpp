#include "platform/gtk/portable/window_fit.h"

#include <algorithm>
#include <cstdint>

namespace platform {

namespace {

// `size` no larger than `room`, yet at least `minimum` (which wins over `room`) and 1.
int fit_size(int size, int room, int minimum) {
  return std::max({std::min(size, room), minimum, 1});
}

// `start` such that [start, start + size) lies inside [area_start, area_start + room), or
// `area_start` when it cannot. In 64 bits: saved values may be anywhere in the int range.
int fit_start(int start, int size, int area_start, int room) {
  const std::int64_t last = std::int64_t{area_start} + room - size;
  if (last < area_start) return area_start;
  return static_cast<int>(std::clamp<std::int64_t>(start, area_start, last));
}

}  // namespace

WindowState fit_to_work_area(WindowState saved, const WorkArea& area, int min_width,
                             int min_height) {
  if (area.width <= 0 || area.height <= 0) return saved;
  saved.width = fit_size(saved.width, area.width, min_width);
  saved.height = fit_size(saved.height, area.height, min_height);
  saved.x = fit_start(saved.x, saved.width, area.x, area.width);
  saved.y = fit_start(saved.y, saved.height, area.y, area.height);
  return saved;
}

}  // namespace platform
