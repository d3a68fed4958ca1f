// The process's standard streams, for the headless host and one-line reports
// on standard error, and the process-wide choices about broken pipes, the
// descriptor limit and freed memory. Any thread.
#pragma once

#include <span>
#include <string_view>

namespace platform {

// Writes `line` to standard error in a single write, so lines written at the
// same time by several threads do not interleave. A failure is not reported.
void write_stderr(std::string_view line);

// Gives standard output a new close-on-exec descriptor and points descriptor
// 1 at standard error, so that only the holder of the new one writes there.
// The new descriptor, or 1 (left as it was) when none can be made.
int move_stdout_aside();

// Writes all of `data` to the descriptor `fd` (such as move_stdout_aside's),
// retrying interrupted writes. False when the reader has gone or the write
// failed; what was written stays written.
bool write_to(int fd, std::string_view data);
// The same for `pieces` written one after another, gathered (no copy into one buffer).
bool write_to(int fd, std::span<const std::string_view> pieces);

// From now on a write to a pipe whose reader has gone fails with an error
// instead of ending the process.
void ignore_broken_pipes();

// Raises the soft limit of open descriptors to the hard one, so many runs at
// once (each with its sockets and pipes) do not meet a low default limit.
// A failure is not reported.
void raise_descriptor_limit();

// Large blocks (up to 32 MiB) come from the allocator's heaps, and up to
// 8 MiB freed at a heap's end stays with the process for the next such
// block instead of going back to the system and faulting in anew: a tool
// catalogue written again and again would otherwise pay a page fault per
// 4 KiB.
void keep_freed_memory();

}  // namespace platform
