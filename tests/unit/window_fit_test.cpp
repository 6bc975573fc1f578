/*
 * Checks fit_to_work_area, which moves and resizes a saved window geometry so it lies inside a
 * work area and is at least a given minimum size. A table of saved geometries, areas and minimums
 * is run through it. Each result is formatted as WxH+X+Y and compared with the expected text. A
 * second test checks that the state flags come back unchanged and that a zero-sized area leaves
 * the geometry as saved.
 */
#include "platform/gtk/portable/window_fit.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

using platform::fit_to_work_area;
using platform::WindowState;
using platform::WorkArea;

// Formats as WIDTHxHEIGHT+X+Y, so one string comparison covers all four fields and a failure
// prints the whole geometry.
std::string geometry(const WindowState& s) {
  return std::to_string(s.width) + "x" + std::to_string(s.height) + "+" + std::to_string(s.x) +
         "+" + std::to_string(s.y);
}

TEST(WindowFit, SavedGeometryIsBroughtInsideTheWorkArea) {
  const WorkArea screen{0, 0, 1600, 1000};
  // A second monitor to the right, with a panel along its top.
  const WorkArea right{1920, 32, 1280, 992};
  struct Case {
    std::string name;
    WorkArea area;
    WindowState saved;  // x, y, width, height
    int min_width, min_height;
    std::string expected;
  };
  // Worked case: a 400x300 window at 1500,900 in the 1600x1000 area is pushed back to 1600-400 =
  // 1200 and 1000-300 = 700. With int extremes, the width is cut to 1600, the negative height is
  // raised to 1, and the y of INT_MAX lands at 1000-1 = 999.
  const std::vector<Case> cases = {
      {"already inside", screen, {100, 50, 800, 600}, 0, 0, "800x600+100+50"},
      {"filling the area exactly", screen, {0, 0, 1600, 1000}, 0, 0, "1600x1000+0+0"},
      {"giant pop-up", screen, {30000, 30000, 40000, 40000}, 0, 0, "1600x1000+0+0"},
      {"hanging over the right and bottom edges",
       screen,
       {1500, 900, 400, 300},
       0,
       0,
       "400x300+1200+700"},
      {"above and left of the area", screen, {-5000, -20, 400, 300}, 0, 0, "400x300+0+0"},
      {"on a monitor that has gone", screen, {2500, 100, 640, 480}, 0, 0, "640x480+960+100"},
      {"on the second monitor", right, {2000, 0, 640, 480}, 0, 0, "640x480+2000+32"},
      {"too wide for the second monitor", right, {0, 500, 3000, 200}, 0, 0, "1280x200+1920+500"},
      {"smaller than the minimum", screen, {10, 10, 100, 80}, 300, 200, "300x200+10+10"},
      {"minimum larger than the area", screen, {500, 500, 4000, 4000}, 2000, 1200, "2000x1200+0+0"},
      {"no size at all", screen, {10, 10, 0, -5}, 0, 0, "1x1+10+10"},
      {"extremes of int", screen, {INT_MIN, INT_MAX, INT_MAX, INT_MIN}, 0, 0, "1600x1+0+999"},
      {"extremes on an offset area",
       right,
       {INT_MAX, INT_MIN, INT_MAX, INT_MAX},
       0,
       0,
       "1280x992+1920+32"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(geometry(fit_to_work_area(c.saved, c.area, c.min_width, c.min_height)), c.expected);
  }
}

TEST(WindowFit, FlagsPassThroughAndAnEmptyAreaChangesNothing) {
  const WindowState saved{30000, -30000, 40000, 40000, true, false, false, true};
  const WindowState fitted = fit_to_work_area(saved, {0, 0, 1600, 1000}, 0, 0);
  EXPECT_TRUE(fitted.maximized);
  EXPECT_FALSE(fitted.visible);
  EXPECT_FALSE(fitted.decorated);
  EXPECT_TRUE(fitted.fullscreen);
  // Even with minimums of 300x200, an area of zero size returns the saved geometry untouched.
  EXPECT_EQ(geometry(fit_to_work_area(saved, {0, 0, 0, 0}, 300, 200)), geometry(saved));
}

}  // namespace
