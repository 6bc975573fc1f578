/*
 * Reads how long ago a process started and returns it in milliseconds. The kernel records the
 * process's start in clock ticks since boot, in field 22 of /proc/<pid>/stat, and the boot-time
 * clock is read now and the start is subtracted from it.
 */
#include "platform/os/process_age.h"

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace platform {

double ms_since_start(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Fields after the command name, which ends at the last ')': state is field 3, starttime 22.
  auto close = stat.rfind(')');
  // An unknown pid leaves the file unopened and `stat` empty, so no ')' is found and -1 is
  // returned.
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  unsigned long long start_ticks = 0;
  for (int i = 3; i <= 22 && fields >> field; ++i)
    if (i == 22) start_ticks = std::strtoull(field.c_str(), nullptr, 10);
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  double now_ms = now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
  // Ticks become milliseconds through the tick rate; at 100 ticks per second, 250 ticks is 2500 ms
  // after boot.
  return now_ms - start_ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace platform
