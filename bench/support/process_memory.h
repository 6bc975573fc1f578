// Resident memory of this process and of the engine's web process it started, read from /proc.
// The kernel's peak (VmHWM) can be reset, so a peak can be taken over one stretch of a run.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace bench {

// A field of /proc/PID/status in KiB; 0 when the process or the field is missing.
inline long status_kib(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field + ":", 0) == 0)
      return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
  return 0;
}

inline double rss_mib(pid_t pid) { return status_kib(pid, "VmRSS") / 1024.0; }
inline double peak_mib(pid_t pid) { return status_kib(pid, "VmHWM") / 1024.0; }

// From now on VmHWM counts from the current resident size.
inline void reset_peak(pid_t pid) {
  std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
}

// The first descendant of this process whose command name starts with `prefix`; 0 when none.
inline pid_t find_descendant(const std::string& prefix) {
  std::map<pid_t, pid_t> parent;
  std::map<pid_t, std::string> name;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string id = entry.path().filename();
    if (id.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size())
      continue;
    const pid_t pid = std::stoi(id);
    name[pid] = stat.substr(open + 1, close - open - 1);
    parent[pid] = static_cast<pid_t>(std::strtol(stat.c_str() + close + 4, nullptr, 10));
  }
  const pid_t self = getpid();
  for (const auto& [pid, comm] : name) {
    if (comm.rfind(prefix, 0) != 0) continue;
    for (pid_t up = parent[pid]; up > 1; up = parent.count(up) ? parent[up] : 0)
      if (up == self) return pid;
  }
  return 0;
}

}  // namespace bench
