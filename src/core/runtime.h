// The asynchronous runtime: one io_context run by a pool of worker threads.
// Tasks are coroutines spawned detached; nothing waits for them. Created and
// stopped by the thread that owns it (start-up); executor() from any thread.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <exception>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace core {

namespace asio = boost::asio;

class Runtime {
 public:
  // `threads` 0 means one per core (at least 2).
  explicit Runtime(unsigned threads = 0);
  ~Runtime();  // stops the loop and joins the workers
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::any_io_executor executor() { return io_.get_executor(); }
  asio::io_context& io() { return io_; }
  void stop();

 private:
  asio::io_context io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::vector<std::thread> workers_;
};

// Receives an exception that escaped a detached task; the task has ended,
// the process goes on. Installed once by logging::init.
using TaskFaultHook = std::function<void(std::exception_ptr)>;
void set_task_fault_hook(TaskFaultHook hook);
void report_task_fault(std::exception_ptr e);

// Starts `task` on `ex`, detached; an escaping exception reaches the hook.
void spawn_detached(const asio::any_io_executor& ex, asio::awaitable<void> task);

}  // namespace core
