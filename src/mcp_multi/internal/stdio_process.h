// One running stdio server: the child and the event-loop ends of its pipes.
// `in`, `out`, `lines`, `read_buffer` and `next_id` belong to the exchange
// holding `slot`; `err` to the drain on `strand`; closing runs on `strand`
// once the process has left the transport.
#pragma once

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/strand.hpp>
#include <boost/system/error_code.hpp>
#include <cstdint>
#include <memory>
#include <string>

#include "core/result.h"
#include "mcp_multi/wire.h"
#include "platform/child_process.h"

namespace mcp_multi::internal {

struct StdioProcess {
  StdioProcess(platform::ChildProcess c, const boost::asio::any_io_executor& ex);

  platform::ChildProcess child;
  boost::asio::strand<boost::asio::any_io_executor> strand;
  boost::asio::posix::stream_descriptor in;
  boost::asio::posix::stream_descriptor out;
  boost::asio::posix::stream_descriptor err;
  LineReader lines;         // what was read from `out` but not yet used
  std::string read_buffer;  // kept between exchanges
  // Each request gets the next id (0, 1, 2, … from the start), so a reply
  // that comes too late for its own exchange is never taken for the reply
  // of a later one.
  std::int32_t next_id = 0;
  // The exchange slot: a one-slot channel used as a lock (holding it is
  // having a message in it). Waiters queue in order and can be cancelled;
  // a stop cancels every one of them at once.
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> slot;
  std::atomic<bool> stopped{false};  // set before the waiters are cancelled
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

// Ends the process for good: waiters for its slot fail, the child and its
// group are killed and reaped, the pipes closed. Error: the kill's text.
core::Status end_process(std::shared_ptr<StdioProcess> p);

// Reads the child's standard error until it ends, discarding it, so a
// talkative server never blocks on a full pipe; then reaps the child once it
// has exited by itself. Runs on the process's strand.
void start_stderr_drain(std::shared_ptr<StdioProcess> p);
// Closes the descriptors on the strand (cancelling the drain).
void close_pipes(std::shared_ptr<StdioProcess> p);

}  // namespace mcp_multi::internal
