// Long-running child processes spoken to over pipes (MCP stdio servers).
// Any thread; one ChildProcess is not meant for concurrent use except where
// noted. Each program runs under a keeper, a small process of ours, so that
// nothing the program starts outlives it: when the program is stopped, ends
// by itself, or this process ends in any way (killed with SIGKILL too), the
// keeper ends the program and every process it started, those that left its
// process group or session included.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"
#include "platform/owned_fd.h"

namespace platform {

// A started child. Dropping it neither kills nor waits for the process
// (though ending this process ends a kept one).
class ChildProcess {
 public:
  // A word the keeper shares with us, which the system marks as the keeper
  // ends, however it ends (see spawn_kept()).
  using EndMark = std::shared_ptr<const std::atomic<std::uint32_t>>;

  // `pid` is the keeper's when `lifeline` (its write end) is given.
  ChildProcess(int pid, OwnedFd in, OwnedFd out, OwnedFd err, OwnedFd lifeline = OwnedFd(),
               EndMark end_mark = {});
  ChildProcess(ChildProcess&&) noexcept = default;
  ChildProcess& operator=(ChildProcess&&) noexcept = default;

  int pid() const { return pid_; }  // the system's process id (the keeper's)
  // The parent's ends of the pipes (non-blocking, close-on-exec); the caller
  // may take them with release().
  OwnedFd& stdin_pipe() { return stdin_; }
  OwnedFd& stdout_pipe() { return stdout_; }
  OwnedFd& stderr_pipe() { return stderr_; }

  // Reaps the child when it has ended; true once it is reaped. Never blocks;
  // a kept child whose keeper still runs is told by its end mark, without a
  // system call. Thread-safe with kill_and_wait().
  bool try_reap();
  // Ends the child with all it started and waits until that is done and
  // the child is reaped: a kept child by closing the keeper's lifeline
  // (SIGKILL to its group if it has not ended within 10 s), any other by
  // SIGKILL to its process group. Error: the system's text when the signal
  // cannot be sent. A child already reaped only has its group signalled.
  // Thread-safe with try_reap().
  core::Status kill_and_wait();
  bool reaped() const;

 private:
  struct Reaping {
    std::mutex mutex;  // guards `reaped` so a reused pid is never signalled
    bool reaped = false;
  };
  int pid_;
  OwnedFd stdin_, stdout_, stderr_;
  OwnedFd lifeline_;  // a kept child's; closed to stop it
  EndMark end_mark_;  // a kept child's, when the keeper could set it up
  std::unique_ptr<Reaping> reaping_;
};

// What read_pipe found.
struct PipeRead {
  enum class Kind { kNothing, kData, kEnd, kFailed };
  Kind kind = Kind::kNothing;
  std::size_t bytes = 0;  // kData
  int error = 0;          // kFailed: the errno value
  // The awake part of the wait gave the CPU to another thread ready to run
  // there (the writer, perhaps, which then needs no wake-up from a sleeping
  // reader either), and was cut short.
  bool cpu_shared = false;
};

// Reads from a non-blocking pipe end into `buffer`, waiting at most `wait`
// for data to come; kNothing when none came in that time. The wait is on
// the calling thread and involves no event loop, so a reply that comes at
// once wakes this thread alone. Its end is not exact: it may run late by as
// much as the wait itself, by 5 ms at most. The first `spin` of the wait
// (if any) the thread stays awake and reads again and again, yielding its
// CPU to any other thread ready to run there, rather than sleeping; once
// another thread has run there it sleeps for the rest (see `cpu_shared`).
PipeRead read_pipe(const OwnedFd& fd, std::span<char> buffer, std::chrono::microseconds wait,
                   std::chrono::microseconds spin = {});

struct SpawnOptions {
  std::string program;             // a bare name is searched on PATH
  std::vector<std::string> args;   // argv[1..]
  std::optional<std::string> cwd;  // working folder; default: the parent's
  // The child's environment is the parent's less the variables named in
  // `unset_env`, with `set_env` added (a name in both is set).
  std::vector<std::string> unset_env = {};
  std::vector<std::pair<std::string, std::string>> set_env = {};
};

// Starts the program under a keeper (see above) with the parent's
// environment (as the options adjust it), its standard streams all pipes
// (standard output holding up to 1 MiB where the system allows), in a new
// process group, with default signal dispositions.
// The first call makes this process ignore SIGPIPE, so that writing to a
// child that has exited fails with EPIPE instead of ending the process.
// Error: the system's text (e.g. "No such file or directory"; "nul byte
// found in provided data" for a text holding NUL, "Invalid argument" for an
// empty name or one holding "=" in `set_env`).
core::Result<ChildProcess> spawn_child(const SpawnOptions& options);

}  // namespace platform
