// A thread that cannot start ends the process with the system's reason after the message.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <fstream>
#include <string>

#include "platform/os/process.h"
#include "platform/threads.h"

namespace {

// Leaves the process a little more address space than it uses now: no room for a thread's
// stack, room enough to write a message.
void leave_no_room_for_a_stack() {
  std::ifstream statm("/proc/self/statm");
  unsigned long pages = 0;
  statm >> pages;
  const rlim_t limit = pages * 4096 + (1u << 20);
  rlimit bound{limit, limit};
  setrlimit(RLIMIT_AS, &bound);
}

TEST(ThreadStart, FailureNamesTheSystemsError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The system's text for the failed start follows the program's own words.
  const std::string reason = ": (Resource temporarily unavailable|Cannot allocate memory)";
  EXPECT_DEATH(
      {
        leave_no_room_for_a_stack();
        platform::spawn_detached([] {});
      },
      "failed to spawn thread" + reason);
  EXPECT_DEATH(
      {
        leave_no_room_for_a_stack();
        platform::spawn_detached([] {}, "failed to spawn the installation");
      },
      "failed to spawn the installation" + reason);
  EXPECT_DEATH(
      {
        // A detached child is reaped by a thread of ours.
        platform::ProcessSpec spec;
        spec.program = "/bin/true";
        spec.detached = true;
        leave_no_room_for_a_stack();
        (void)platform::spawn_process(spec);
      },
      "failed to spawn thread" + reason);
}

}  // namespace
