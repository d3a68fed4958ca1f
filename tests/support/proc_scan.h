// Looks at /proc for the processes a test left behind: children of a pid
// (zombies included) and processes whose command line holds a marker.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testing_support {

struct ProcInfo {
  pid_t pid = 0;
  pid_t ppid = 0;
  char state = '?';     // 'Z' for a zombie
  std::string cmdline;  // arguments joined by blanks
};

std::vector<ProcInfo> all_processes();
// Children of `parent` (direct ones only).
std::vector<ProcInfo> children_of(pid_t parent);
// Processes whose command line contains `marker`.
std::vector<ProcInfo> processes_with(const std::string& marker);

}  // namespace testing_support
