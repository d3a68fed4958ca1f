// Running a short-lived helper program to completion. Blocking: call it off
// the main thread unless the caller's contract says otherwise. The program
// is started directly (no shell); a bare name is searched on PATH.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace platform {

struct ProcessOutput {
  int exit_code = -1;      // -1 when ended by a signal or the time limit
  bool timed_out = false;  // killed at the time limit
  std::string out;         // standard output, at most `max_output` bytes kept
  std::string err;         // standard error, likewise
};

struct RunOptions {
  std::chrono::milliseconds timeout{10'000};  // the program is killed after this
  std::size_t max_output = 1 << 20;           // bytes kept per stream; the rest is drained
  std::optional<std::string> stdin_text;      // written to its standard input, then closed
};

// Runs argv[0] with the arguments argv[1..], waits for it and reaps it.
// Error: the system's text when the program cannot be started.
core::Result<ProcessOutput> run_process(const std::vector<std::string>& argv,
                                        const RunOptions& options = {});

}  // namespace platform

namespace platform {

// Starts argv[0] with the arguments argv[1..] without waiting for it; it is
// reaped in the background when it ends. Its standard streams go to
// /dev/null. Error: the system's text when it cannot be started.
core::Status start_detached(const std::vector<std::string>& argv);

}  // namespace platform
