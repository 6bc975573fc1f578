// Start-up figures, a facility of the test flavour alone: the end-to-end tests wait for the
// window-mapped line, and the figures compare with the benchmark's.
#pragma once

namespace platform {

// From the next window on, the first one built prints on stderr the milliseconds from process
// start to its being mapped and to its first page having loaded. Call before the application
// is built.
void report_startup_times();

}  // namespace platform
