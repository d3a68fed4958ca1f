// Starting a program with posix_spawn, shared by the platform's process
// helpers. Linux half only.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "platform/child_process.h"
#include "platform/owned_fd.h"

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

// A program started under a keeper of its own (keeper.cpp): a process of
// ours, its parent, that ends it and everything it started (descendants
// that left its process group or session included) when `lifeline` is
// closed, when this process ends in any way (killed too), or when the
// program ends by itself; the program dies with the keeper. The keeper
// leads a new process group, the program is in it. `pid` is the keeper's;
// it ends once all of that is done. The program's standard streams must all
// be given. Errors: as spawn_program's.
// `end_mark` is a word in a page shared with the keeper: the keeper writes
// its thread id there once the system holds the word for it (a robust futex
// of the keeper's), and the system marks the word FUTEX_OWNER_DIED as the
// keeper ends, however it ends. Null when the page could not be mapped.
struct KeptProcess {
  pid_t pid = -1;
  OwnedFd lifeline;  // write end; nothing is ever written to it
  ChildProcess::EndMark end_mark;
};
// Whether a keeper's end mark shows it still running: false once it is
// ending, and false too while the mark is not set (the caller asks the
// system then).
bool keeper_runs(const std::atomic<std::uint32_t>& end_mark);
core::Result<KeptProcess> spawn_kept(const SpawnSpec& spec);

// The texts the system would cut at a NUL: core::kNulInText; an empty argv: EINVAL's text.
core::Status refuse_spec(const SpawnSpec& spec);

}  // namespace platform::internal
