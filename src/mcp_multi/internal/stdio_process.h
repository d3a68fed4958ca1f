// One running stdio server: the child and the parent's ends of its pipes.
// An exchange runs on its caller's thread: `in`, `out`, `lines`,
// `read_buffer`, `next_id` and the reply wait's state belong to the exchange
// holding `slot`; `err` to the drain on `strand`. A stop reaches the
// exchange only through `mutex` (cancelling its wait) and leaves the closing
// of `in` and `out` to it, so no pipe is ever touched by two threads at once.
#pragma once

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/result.h"
#include "mcp_multi/wire.h"
#include "platform/child_process.h"

namespace mcp_multi::internal {

struct StdioProcess {
  StdioProcess(platform::ChildProcess c, const boost::asio::any_io_executor& ex);

  platform::ChildProcess child;
  boost::asio::strand<boost::asio::any_io_executor> strand;  // the stderr drain's
  boost::asio::posix::stream_descriptor in;
  // Standard output is read on the exchange's thread and registered with
  // the event loop only while a slow reply is waited for (see run_exchange()).
  platform::OwnedFd out;
  boost::asio::any_io_executor executor;
  boost::asio::posix::stream_descriptor err;
  LineReader lines;         // what was read from `out` but not yet used
  std::string read_buffer;  // kept between exchanges
  // Each request gets the next id (0, 1, 2, … from the start), so a reply
  // that comes too late for its own exchange is never taken for the reply
  // of a later one.
  std::int32_t next_id = 0;
  // Whether the last reply came within kReplySpin of its request: only then
  // does the next exchange stay awake for its reply (see run_exchange()).
  bool quick_replies = true;
  // Exchanges left that wait asleep because an awake wait found the server
  // on the same CPU, and how many the next such finding adds (doubling).
  int asleep_left = 0;
  int asleep_next = 1;
  // The exchange slot: a one-slot channel used as a lock (holding it is
  // having a message in it). Waiters queue in order and can be cancelled;
  // a stop cancels every one of them at once.
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> slot;
  std::atomic<bool> stopped{false};  // set under `mutex` before the waiters are cancelled

  // The process's clock: one timer for all its exchanges' pipe waits. It is
  // armed for the earliest deadline still open and re-armed when it fires
  // early, so a call costs no timer set-up. `mutex` is held only to start,
  // cancel or close a pipe wait and to arm the timer, never across a wait.
  std::mutex mutex;
  boost::asio::steady_timer clock;                           // guarded by mutex
  bool clock_armed = false;                                  // guarded by mutex
  std::chrono::steady_clock::time_point deadline;            // the open wait's; guarded
  boost::asio::posix::stream_descriptor* waiting = nullptr;  // the pipe waited on; guarded
  bool timed_out = false;                                    // guarded by mutex
  bool exchanging = false;  // an exchange owns `in`/`out`; guarded by mutex
};

// Holds a process's exchange slot until destroyed; move-only.
class SlotHold {
 public:
  SlotHold() = default;
  explicit SlotHold(std::shared_ptr<StdioProcess> p) : p_(std::move(p)) {}
  SlotHold(SlotHold&&) noexcept = default;
  SlotHold& operator=(SlotHold&&) = delete;
  ~SlotHold() {
    if (p_) p_->slot.try_receive([](boost::system::error_code) {});
  }
  SlotHold(const SlotHold&) = delete;
  SlotHold& operator=(const SlotHold&) = delete;

 private:
  std::shared_ptr<StdioProcess> p_;
};

// Marks the holder of the slot as owning `in` and `out` until destroyed;
// false (and no ownership) once the process is stopped. The last owner
// after a stop closes them.
class ExchangeHold {
 public:
  explicit ExchangeHold(std::shared_ptr<StdioProcess> p);
  ~ExchangeHold();
  ExchangeHold(const ExchangeHold&) = delete;
  ExchangeHold& operator=(const ExchangeHold&) = delete;
  explicit operator bool() const { return p_ != nullptr; }

 private:
  std::shared_ptr<StdioProcess> p_;
};

// Ends the process for good: the exchange's wait is cancelled, waiters for
// its slot fail, the child and its group are killed and reaped, the pipes
// closed (`in` and `out` by the exchange, when one runs). Error: the kill's text.
core::Status end_process(std::shared_ptr<StdioProcess> p);

// Reads the child's standard error until it ends, discarding it, so a
// talkative server never blocks on a full pipe; then reaps the child once it
// has exited by itself. Runs on the process's strand.
void start_stderr_drain(std::shared_ptr<StdioProcess> p);

}  // namespace mcp_multi::internal
