// The process layer against real children: the probe fixture reports what it was started with.
#include "platform/os/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>

#include "support/patience.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using platform::ProcessSpec;
using platform::Stdio;

const fs::path kPython = "/usr/bin/python3";
// The probe runs as a real child and reports what it received as JSON, on stdout or, given --to,
// in a file.
const fs::path kProbe = fs::path(OMB_SOURCE_DIR) / "tests/fixtures/child/start_report.py";

using patience::wait_until;

// Reads until end of file or a read error, retrying only when a signal interrupts the read. On a
// pipe it returns only once every write end is closed, so a write end leaked to another process
// keeps it waiting.
std::string read_all(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return out;
    out.append(buf, static_cast<size_t>(n));
  }
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class ProcessTest : public ::testing::Test {
 protected:
  // -I runs Python in isolated mode, so the caller's PYTHON* variables and user site folder do not
  // affect the probe. Extra arguments follow the script path and reach its argv, and the report
  // comes back through the stdout pipe.
  ProcessSpec probe_spec(std::vector<std::string> args = {}) {
    ProcessSpec spec;
    spec.program = kPython;
    spec.args = {"-I", kProbe.string()};
    spec.args.insert(spec.args.end(), args.begin(), args.end());
    spec.stdout_mode = Stdio::pipe;
    spec.stderr_mode = Stdio::null;
    return spec;
  }

  // Runs the probe to its end and returns its report.
  nlohmann::json run_probe(const ProcessSpec& spec) {
    auto spawned = platform::spawn_process(spec);
    EXPECT_TRUE(spawned.ok()) << spawned.error();
    if (!spawned) return {};
    // Reading to end of file before wait lets the child finish writing a report larger than a pipe
    // holds; waiting first could block both sides.
    std::string out = read_all(spawned->stdout_read.get());
    EXPECT_EQ(spawned->child.wait(), 0);
    return nlohmann::json::parse(out, nullptr, false);
  }

  test_support::TempFolder folder_{"omb-process"};
  // Canonical, so a temporary root reached through a link still compares equal to the resolved
  // folder the child reports.
  const fs::path dir_ = fs::canonical(folder_.path());
};

TEST_F(ProcessTest, SpawnErrorsCarryTheSystemsDescription) {
  fs::path plain_file = dir_ / "not-executable";
  std::ofstream(plain_file) << "#!/bin/sh\n";
  struct Case {
    const char* name;
    fs::path program;
    std::optional<fs::path> working_dir;
    int err;
  };
  // The error text is strerror of the expected errno. A bare program name is not looked up in
  // PATH, a file without execute permission gives EACCES, and a missing working folder gives
  // ENOENT even though the program exists.
  const Case cases[] = {
      {"missing program", dir_ / "python" / "python.exe", std::nullopt, ENOENT},
      {"no search of PATH", "python3", std::nullopt, ENOENT},
      {"file without execute permission", plain_file, std::nullopt, EACCES},
      {"missing working folder", kPython, dir_ / "missing", ENOENT},
  };
  for (const auto& c : cases) {
    ProcessSpec spec;
    spec.program = c.program;
    spec.working_dir = c.working_dir;
    spec.stdin_mode = Stdio::pipe;
    spec.stdout_mode = Stdio::pipe;
    auto spawned = platform::spawn_process(spec);
    ASSERT_FALSE(spawned.ok()) << c.name;
    EXPECT_EQ(spawned.error(), std::strerror(c.err)) << c.name;
  }
  EXPECT_EQ(std::string(std::strerror(ENOENT)), "No such file or directory");
}

TEST_F(ProcessTest, ChildGetsArgumentsFolderAndEnvironment) {
  // One variable is inherited as is and one is overridden through extra_env; the multiset
  // comparison below catches a duplicate entry for the overridden one.
  ASSERT_EQ(setenv("OMB_PROBE_REPLACED", "old", 1), 0);
  ASSERT_EQ(setenv("OMB_PROBE_KEPT", "kept", 1), 0);
  // An empty argument, spaces, quotes, a backslash and non-ASCII must each arrive as one unchanged
  // argv entry.
  const std::vector<std::string> args = {"plain", "with space", "", "\"quoted\" \\ ünïcode"};
  ProcessSpec spec = probe_spec(args);
  spec.working_dir = dir_;
  spec.extra_env = {{"OMB_PROBE_NEW", "a=b"}, {"OMB_PROBE_REPLACED", "new"}};

  nlohmann::json report = run_probe(spec);
  unsetenv("OMB_PROBE_REPLACED");
  unsetenv("OMB_PROBE_KEPT");

  EXPECT_EQ(report["cwd"], dir_.string());
  EXPECT_EQ(report["args"], args);
  // Read raw from the child's environment block: a replaced variable appears exactly once.
  std::multiset<std::string> environ(report["environ"].begin(), report["environ"].end());
  EXPECT_EQ(environ, (std::multiset<std::string>{"OMB_PROBE_KEPT=kept", "OMB_PROBE_NEW=a=b",
                                                 "OMB_PROBE_REPLACED=new"}));
}

TEST_F(ProcessTest, RelativeProgramIsTakenFromOurFolderNotTheChilds) {
  // "python3" exists only in our working folder, not in the child's.
  fs::path previous = fs::current_path();
  // /usr/bin holds python3 and the child's folder dir_ does not, so a probe that starts proves the
  // relative path was resolved before the change of folder.
  fs::current_path(kPython.parent_path());
  ProcessSpec spec = probe_spec();
  spec.program = kPython.filename();
  spec.working_dir = dir_;
  nlohmann::json report = run_probe(spec);
  fs::current_path(previous);
  EXPECT_EQ(report["cwd"], dir_.string());
}

TEST_F(ProcessTest, StandardStreamsFollowTheirModes) {
  char our_stderr[4096] = {};
  // The buffer is zeroed and read one byte short because readlink adds no terminator. The inherit
  // case expects the child's fd 2 to point where ours does.
  ASSERT_GT(readlink("/proc/self/fd/2", our_stderr, sizeof our_stderr - 1), 0);
  struct Case {
    Stdio stdin_mode, stderr_mode;
    std::string stdin_target, stderr_target;
  };
  const Case cases[] = {
      {Stdio::null, Stdio::null, "/dev/null", "/dev/null"},
      {Stdio::pipe, Stdio::inherit, "pipe:", our_stderr},
  };
  for (const auto& c : cases) {
    ProcessSpec spec = probe_spec();
    spec.stdin_mode = c.stdin_mode;
    spec.stderr_mode = c.stderr_mode;
    nlohmann::json report = run_probe(spec);
    const auto& fds = report["fds"];
    // rfind(prefix, 0) == 0 is a starts-with test; a pipe target carries an inode number after
    // "pipe:".
    EXPECT_EQ(fds["0"].get<std::string>().rfind(c.stdin_target, 0), 0u) << fds.dump();
    EXPECT_EQ(fds["1"].get<std::string>().rfind("pipe:", 0), 0u) << fds.dump();
    EXPECT_EQ(fds["2"], c.stderr_target) << fds.dump();
  }
}

TEST_F(ProcessTest, NoDescriptorOfOursLeaksIntoTheChild) {
  // Descriptors the test itself inherited without close-on-exec may legitimately pass through.
  std::set<std::string> inheritable;
  // Only descriptors without FD_CLOEXEC may appear in the child; any other number it reports
  // beyond 0, 1 and 2 counts as a leak.
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    int fd = std::stoi(entry.path().filename().string());
    int flags = fcntl(fd, F_GETFD);
    if (flags >= 0 && !(flags & FD_CLOEXEC)) inheritable.insert(std::to_string(fd));
  }
  // A second child whose pipe ends we hold while the probe starts.
  ProcessSpec cat;
  cat.program = "/bin/cat";
  cat.stdin_mode = Stdio::pipe;
  cat.stdout_mode = Stdio::pipe;
  // cat is started first, so its pipe ends are open in this process while the probe is spawned.
  auto other = platform::spawn_process(cat);
  ASSERT_TRUE(other.ok()) << other.error();

  ProcessSpec spec = probe_spec();
  spec.stdin_mode = Stdio::pipe;
  auto spawned = platform::spawn_process(spec);
  ASSERT_TRUE(spawned.ok()) << spawned.error();
  nlohmann::json report = nlohmann::json::parse(read_all(spawned->stdout_read.get()));
  EXPECT_EQ(spawned->child.wait(), 0);

  std::set<std::string> child_fds;
  for (const auto& [fd, target] : report["fds"].items()) child_fds.insert(fd);
  for (const std::string std_fd : {"0", "1", "2"}) EXPECT_TRUE(child_fds.count(std_fd)) << std_fd;
  for (const auto& fd : child_fds) {
    if (fd == "0" || fd == "1" || fd == "2") continue;
    EXPECT_TRUE(inheritable.count(fd)) << "leaked descriptor " << fd << " -> " << report["fds"][fd];
  }
  for (int ours : {other->stdin_write.get(), other->stdout_read.get(), spawned->stdin_write.get(),
                   spawned->stdout_read.get()}) {
    EXPECT_FALSE(child_fds.count(std::to_string(ours))) << ours;
  }

  // Killed rather than closed: with a leak, cat would hold its own input open and never end.
  other->child.kill();
  // A child killed by a signal is reported as 128 plus the signal number.
  EXPECT_EQ(other->child.wait(), 128 + SIGKILL);
}

TEST_F(ProcessTest, WaitingAndKilling) {
  ProcessSpec exits;
  exits.program = kPython;
  exits.args = {"-c", "import sys; sys.exit(3)"};
  auto ended = platform::spawn_process(exits);
  ASSERT_TRUE(ended.ok()) << ended.error();
  std::optional<int> status;
  // try_wait is polled until it yields a status; while the child runs it returns nullopt, as the
  // sleep case below checks.
  ASSERT_TRUE(wait_until([&] { return (status = ended->child.try_wait()).has_value(); }));
  EXPECT_EQ(*status, 3);
  // Reaped by now: the status is kept, and a kill does not reach a recycled number.
  EXPECT_EQ(ended->child.try_wait(), 3);
  EXPECT_EQ(ended->child.wait(), 3);
  ended->child.kill();

  ProcessSpec sleeps;
  sleeps.program = "/bin/sleep";
  sleeps.args = {"600"};
  auto running = platform::spawn_process(sleeps);
  ASSERT_TRUE(running.ok()) << running.error();
  EXPECT_EQ(running->child.try_wait(), std::nullopt);
  running->child.kill();
  EXPECT_EQ(running->child.wait(), 128 + SIGKILL);
  EXPECT_EQ(running->child.try_wait(), 128 + SIGKILL);
}

TEST_F(ProcessTest, WriteAllDeliversMoreThanAPipeHoldsAndFailsOnAnEndedReader) {
  ProcessSpec counts;
  counts.program = kPython;
  counts.args = {"-c", "import sys; print(len(sys.stdin.buffer.read()))"};
  counts.stdin_mode = Stdio::pipe;
  counts.stdout_mode = Stdio::pipe;
  auto spawned = platform::spawn_process(counts);
  ASSERT_TRUE(spawned.ok()) << spawned.error();
  // 1 << 20 = 1048576 bytes is more than a pipe buffer holds, so write_all has to keep writing
  // while the child reads; the child prints that count.
  const std::string data(1 << 20, 'x');
  EXPECT_TRUE(platform::write_all(spawned->stdin_write.get(), data));
  // Closing our write end gives the child end of file; without this, the child's read and then
  // ours would never end.
  spawned->stdin_write.reset();
  EXPECT_EQ(read_all(spawned->stdout_read.get()), "1048576\n");
  EXPECT_EQ(spawned->child.wait(), 0);

  ProcessSpec ends;
  ends.program = "/bin/true";
  ends.stdin_mode = Stdio::pipe;
  auto gone = platform::spawn_process(ends);
  ASSERT_TRUE(gone.ok()) << gone.error();
  // Waiting first makes sure the pipe has no reader left when write_all runs.
  EXPECT_EQ(gone->child.wait(), 0);
  // EPIPE, not a SIGPIPE that would end this test program.
  EXPECT_FALSE(platform::write_all(gone->stdin_write.get(), "ARRET\n"));
}

TEST_F(ProcessTest, DetachedChildHasItsOwnSessionAndIsReaped) {
  const fs::path report_file = dir_ / "report.json";
  // stdout goes to null here, so the probe writes its report to this file instead.
  ProcessSpec spec = probe_spec({"--to", report_file.string()});
  spec.stdout_mode = Stdio::null;
  spec.stderr_mode = Stdio::null;
  spec.detached = true;
  auto spawned = platform::spawn_process(spec);
  ASSERT_TRUE(spawned.ok()) << spawned.error();
  // A detached child gives no pid to wait on; its report supplies the real one.
  EXPECT_EQ(spawned->child.pid(), -1);

  ASSERT_TRUE(wait_until([&] { return fs::exists(report_file); }));
  nlohmann::json report = nlohmann::json::parse(read_file(report_file));
  const int pid = report["pid"];
  // A session id equal to the pid makes the child a session leader.
  EXPECT_EQ(report["sid"], pid);
  EXPECT_NE(pid, getpid());
  // No zombie stays behind once it has ended.
  const fs::path proc = fs::path("/proc") / std::to_string(pid);
  // The /proc entry goes away only once the ended child is reaped; on failure its stat line shows
  // the state it is stuck in.
  EXPECT_TRUE(wait_until([&] { return !fs::exists(proc); })) << read_file(proc / "stat");
}

}  // namespace
