// Saved window geometry brought back onto the screen before it is applied: a monitor may have
// gone, the screen may be smaller, or the file may hold anything at all.
#pragma once

#include "platform/window_state.h"

namespace platform {

// A monitor's work area (the screen less panels and docks), in logical pixels.
struct WorkArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// `saved` with its size no larger than `area` yet at least the window's minimum, and its position
// moved so that the window lies inside `area` (at the area's top-left corner when it is larger).
// The flags pass through unchanged; an empty area leaves `saved` as it is.
WindowState fit_to_work_area(WindowState saved, const WorkArea& area, int min_width,
                             int min_height);

}  // namespace platform
