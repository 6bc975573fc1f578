// The settings every part of the program shares: whether a quit has begun, and the one extra
// origin the navigation policy lets in. Every test of this program starts without either
// (support/process_state.cpp clears them before each one), so what a test leaves behind never
// reaches the next.
#pragma once

namespace fake {

// Back to the program's start: no quit under way, no extra origin.
void clear_process_state();

}  // namespace fake
