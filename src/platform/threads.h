// A thread with a stack of a chosen size, for work that needs more than the
// default. Any thread.
#pragma once

#include <cstddef>
#include <functional>

#include "core/result.h"

namespace platform {

// Runs `fn` on a new thread whose stack holds `stack_bytes` and waits until
// it returns. Error: the system's text when the thread cannot be started
// (`fn` has not run then).
core::Status run_on_thread(std::size_t stack_bytes, const std::function<void()>& fn);

}  // namespace platform
