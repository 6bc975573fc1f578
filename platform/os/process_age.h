// How long ago a process started, as the kernel records it: the start-up figures of the program
// and of the benchmark's probe are read the same way.
#pragma once

#include <sys/types.h>

namespace platform {

// Milliseconds since the kernel started `pid` (/proc/<pid>/stat, clock-tick resolution);
// -1 when the process is not known.
double ms_since_start(pid_t pid);

}  // namespace platform
