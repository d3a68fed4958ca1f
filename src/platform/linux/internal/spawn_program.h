// Starting a program with posix_spawn, shared by the platform's process
// helpers. Linux half only.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace platform::internal {

struct SpawnSpec {
  std::vector<std::string> argv;  // argv[0] is searched on PATH when it has no "/"
  int stdin_fd = -1;              // descriptors for the child; -1 means /dev/null
  int stdout_fd = -1;
  int stderr_fd = -1;
  std::optional<std::string> cwd;  // working folder of the child
  bool own_process_group = false;  // the child leads a new process group
  char* const* envp = nullptr;     // the child's environment; null: ours
};

// Starts the program with SIGPIPE back at its default and no signal
// blocked (we ignore SIGPIPE ourselves). Returns its pid, or the system's
// text when it cannot be started (core::kNulInText for a text holding NUL).
core::Result<pid_t> spawn_program(const SpawnSpec& spec);

}  // namespace platform::internal
