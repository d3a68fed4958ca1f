/*
 * Runs one io_context on a pool of threads and gathers the exceptions that escape its tasks. Both
 * the worker loop and the completion handler of spawn_detached pass them to report_task_fault,
 * which calls the installed hook or, without one, writes to stderr.
 */
#include "core/runtime.h"

#include <boost/asio/co_spawn.hpp>
#include <iostream>
#include <mutex>

namespace core {
namespace {
std::mutex g_hook_mutex;
TaskFaultHook g_hook;
}  // namespace

Runtime::Runtime(unsigned threads) : work_(asio::make_work_guard(io_)) {
  // hardware_concurrency may return 0 when the count is unknown; the lower bound of 2 covers that
  // too.
  if (threads == 0) threads = std::max(2u, std::thread::hardware_concurrency());
  workers_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) {
    workers_.emplace_back([this] {
      for (;;) {
        try {
          // The work guard keeps run() from returning while the queue is empty. An exception
          // leaves the context unstopped, so run() can be entered again without a restart.
          io_.run();
          return;
        } catch (...) {
          // A completion handler threw; the loop keeps serving.
          report_task_fault(std::current_exception());
        }
      }
    });
  }
}

Runtime::~Runtime() { stop(); }

// Stopping comes before joining, since the workers leave run() only then; handlers still queued
// are not run. Call it from outside the pool, because a worker cannot join itself. A second call,
// such as the destructor's, finds no workers left.
void Runtime::stop() {
  work_.reset();
  io_.stop();
  for (auto& t : workers_) {
    if (t.joinable()) t.join();
  }
  workers_.clear();
}

void set_task_fault_hook(TaskFaultHook hook) {
  std::lock_guard lock(g_hook_mutex);
  g_hook = std::move(hook);
}

void report_task_fault(std::exception_ptr e) {
  TaskFaultHook hook;
  {
    // The hook is copied under the lock but called after its release, so a hook may itself install
    // another without deadlock.
    std::lock_guard lock(g_hook_mutex);
    hook = g_hook;
  }
  if (hook) {
    hook(e);
    return;
  }
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    std::cerr << "quillark: task failed: " << ex.what() << "\n";
  } catch (...) {
    std::cerr << "quillark: task failed: unknown panic payload\n";
  }
}

void spawn_detached(const asio::any_io_executor& ex, asio::awaitable<void> task) {
  asio::co_spawn(ex, std::move(task), [](std::exception_ptr e) {
    if (e) report_task_fault(e);
  });
}

}  // namespace core
