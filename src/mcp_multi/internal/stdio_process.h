// One running stdio server: the child and the event-loop ends of its pipes.
// `in`, `out`, `lines` and `read_buffer` belong to the exchange holding the
// transport's process-slot lock; `err` to the drain on `strand`; closing
// runs on `strand` once the process has left the slot.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/strand.hpp>
#include <memory>
#include <string>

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
};

// Reads the child's standard error until it ends, discarding it, so a
// talkative server never blocks on a full pipe; then reaps the child once it
// has exited by itself. Runs on the process's strand.
void start_stderr_drain(std::shared_ptr<StdioProcess> p);
// Closes the descriptors on the strand (cancelling the drain).
void close_pipes(std::shared_ptr<StdioProcess> p);

}  // namespace mcp_multi::internal
