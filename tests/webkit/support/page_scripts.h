// Test scripts the page tests put into the view before the page's own scripts.
#pragma once

#include <string>

namespace pagetest {

// Test instrumentation, always present: window.__essai (not enumerable) counts finished feed
// handlings and keeps the window's own property names as they were before the page's script.
std::string instrumentation_script();

// Replaces requestAnimationFrame and the timers by a clock that moves only through
// __essai.images(n) and __essai.avancer(ms).
std::string virtual_time_script();

}  // namespace pagetest
