// The stdio transport: one JSON-RPC message per line over a child's pipes.
#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <cerrno>
#include <chrono>
#include <limits>
#include <mutex>
#include <optional>

#include "core/sys_error.h"
#include "mcp_multi/internal/stdio_process.h"
#include "mcp_multi/mcp_multi.h"

namespace mcp_multi {
namespace {

using namespace std::chrono_literals;
using boost::asio::as_tuple;
using boost::asio::use_awaitable;
using internal::StdioProcess;
using Reply = core::Result<McpResponse>;

constexpr auto kReplyWait = 10s;
constexpr auto kWriteWait = 10s;  // a server that stops reading must not hold its lock for ever
constexpr std::size_t kReadChunk = 64 * 1024;

// The time limit of one wait on a pipe: a single timer on the process's
// strand, where the exchange runs too. When it fires it cancels the pipe's
// pending operation; since nothing else runs on the strand meanwhile, the
// exchange is either suspended in that operation or sees `fired()` before
// its next one, and no lock is needed. Lives in the exchange's frame.
class Deadline {
 public:
  Deadline(const std::shared_ptr<StdioProcess>& p, asio::posix::stream_descriptor& pipe,
           std::chrono::steady_clock::duration after)
      : timer_(p->strand, after), state_(std::make_shared<State>()) {
    timer_.async_wait([state = state_, p, pipe = &pipe](const boost::system::error_code& ec) {
      if (ec || state->done) return;
      state->fired = true;
      boost::system::error_code ignored;
      pipe->cancel(ignored);
    });
  }
  ~Deadline() {
    state_->done = true;  // a handler already queued must not cancel a later wait
    timer_.cancel();
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  bool fired() const { return state_->fired; }

 private:
  struct State {
    bool done = false;
    bool fired = false;
  };
  asio::steady_timer timer_;
  std::shared_ptr<State> state_;
};

// Writes the message and its line feed in one system call when the pipe
// has room (the usual case: the server wakes once per message), else waits
// at most kWriteWait for the server to read. The error text tells whether
// the message itself or only its line feed could not be written.
asio::awaitable<core::Status> write_line(std::shared_ptr<StdioProcess> p, const std::string& wire) {
  static constexpr char kNewline = '\n';
  std::array<asio::const_buffer, 2> bufs{asio::buffer(wire), asio::buffer(&kNewline, 1)};
  const auto failed = [&](std::size_t written, const std::string& why) {
    return core::err(std::string(written >= wire.size() ? "Failed to write newline: "
                                                        : "Failed to write to stdin: ") +
                     why);
  };
  boost::system::error_code ec;
  std::size_t written = p->in.write_some(bufs, ec);
  if (!ec && written == wire.size() + 1) co_return core::Status();
  if (ec && ec != asio::error::would_block) co_return failed(written, core::error_code_text(ec));
  // Wait for room for the rest.
  const std::string rest = (wire + kNewline).substr(written);
  Deadline deadline(p, p->in, kWriteWait);
  auto [wec, more] = co_await asio::async_write(p->in, asio::buffer(rest), as_tuple(use_awaitable));
  if (deadline.fired()) co_return failed(written + more, core::system_error_text(ETIMEDOUT));
  if (wec) co_return failed(written + more, core::error_code_text(wec));
  co_return core::Status();
}

// One exchange, run on the process's strand; the caller holds the process
// slot's lock, which is what keeps every other exchange off these pipes.
// (optional only because a spawned task's value must be default-constructible.)
asio::awaitable<std::optional<Reply>> exchange(std::shared_ptr<StdioProcess> p,
                                               McpRequest request) {
  const std::string wire = to_wire(request);
  if (!p->in.is_open()) co_return core::err("Stdin not available");
  if (auto s = co_await write_line(p, wire); !s) co_return std::move(s).take_error();
  if (request.is_notification()) co_return synthetic_reply(request);

  Deadline deadline(p, p->out, kReplyWait);
  std::string& chunk = p->read_buffer;
  chunk.resize(kReadChunk);
  std::string line;
  for (;;) {
    switch (p->lines.next(line)) {
      case LineReader::Got::kLine: {
        StdioLine l = classify_stdio_line(line, request.id);
        if (l.kind == StdioLine::Kind::kReply) co_return std::move(l.reply);
        if (l.kind == StdioLine::Kind::kError) co_return core::err(std::move(l.error));
        continue;  // a notification, a request from the server, or a late reply
      }
      case LineReader::Got::kOverlong:
        co_return core::err("Failed to read from stdout: reply line longer than " +
                            std::to_string(LineReader::kDefaultMaxLine) + " bytes");
      case LineReader::Got::kNothing:
        break;
    }
    if (deadline.fired()) co_return core::err("Request timeout");
    auto [ec, n] = co_await p->out.async_read_some(asio::buffer(chunk), as_tuple(use_awaitable));
    if (deadline.fired()) co_return core::err("Request timeout");
    if (ec == asio::error::eof) {
      // The stream has ended: what is left is the last line (often empty).
      StdioLine l = classify_stdio_line(p->lines.take_rest(), request.id);
      if (l.kind == StdioLine::Kind::kReply) co_return std::move(l.reply);
      if (l.kind == StdioLine::Kind::kError) co_return core::err(std::move(l.error));
      continue;
    }
    if (ec) co_return core::err("Failed to read from stdout: " + core::error_code_text(ec));
    p->lines.feed(std::string_view(chunk.data(), n));
  }
}

asio::awaitable<void> drain_stderr(std::shared_ptr<StdioProcess> p) {
  std::string chunk(16 * 1024, '\0');
  for (;;) {
    auto [ec, n] = co_await p->err.async_read_some(asio::buffer(chunk), as_tuple(use_awaitable));
    if (ec) break;
  }
  // Standard error has ended: normally the child has exited. Reap it so no
  // zombie stays behind until the server is stopped.
  asio::steady_timer timer(p->strand);
  auto delay = std::chrono::milliseconds(10);
  while (!p->child.try_reap()) {
    timer.expires_after(delay);
    co_await timer.async_wait(as_tuple(use_awaitable));
    delay = std::min<std::chrono::milliseconds>(delay * 2, 1s);
  }
}

}  // namespace

namespace internal {

StdioProcess::StdioProcess(platform::ChildProcess c, const asio::any_io_executor& ex)
    : child(std::move(c)),
      strand(asio::make_strand(ex)),
      in(strand, child.stdin_pipe().release()),
      out(strand, child.stdout_pipe().release()),
      err(strand, child.stderr_pipe().release()),
      slot(ex, 1) {
  boost::system::error_code ignored;
  in.non_blocking(true, ignored);  // writes try at once and report would_block
}

void start_stderr_drain(std::shared_ptr<StdioProcess> p) {
  auto strand = p->strand;
  asio::co_spawn(strand, drain_stderr(std::move(p)), asio::detached);
}

void close_pipes(std::shared_ptr<StdioProcess> p) {
  auto strand = p->strand;
  asio::post(strand, [p = std::move(p)] {
    boost::system::error_code ignored;
    p->in.close(ignored);
    p->out.close(ignored);
    p->err.close(ignored);
  });
}

core::Status end_process(std::shared_ptr<StdioProcess> p) {
  p->stopped = true;
  // Cancelled, not closed: a closed channel never hands the slot on, so a
  // waiter that comes in late could wait for ever. Late ones get the slot in
  // turn and see `stopped`.
  p->slot.cancel();
  auto killed = p->child.kill_and_wait();
  close_pipes(std::move(p));
  return killed;
}

}  // namespace internal

StdioTransport::StdioTransport(std::string command, std::vector<std::string> args)
    : command_(std::move(command)), args_(std::move(args)) {}

StdioTransport::~StdioTransport() = default;

std::shared_ptr<StdioProcess> StdioTransport::current() {
  std::lock_guard lock(mutex_);
  return process_;
}

asio::awaitable<std::optional<Reply>> McpServer::send_stdio(McpRequest request, CallGate gate,
                                                            bool wait) {
  auto& t = *std::get<0>(transport_);
  const auto fail = [](std::string text) {
    return std::optional<Reply>(core::err(std::move(text)));
  };
  auto p = t.current();
  if (!p) co_return fail("MCP server '" + name_ + "' not started");
  const std::string stopped = "MCP server '" + name_ + "' was stopped";
  if (!p->slot.try_send(boost::system::error_code{})) {
    if (!wait) co_return std::nullopt;
    auto [ec] = co_await p->slot.async_send(boost::system::error_code{}, as_tuple(use_awaitable));
    if (ec) co_return fail(stopped);  // cancelled by a stop
  }
  internal::SlotHold hold(p);
  if (p->stopped) co_return fail(stopped);
  if (gate && !gate()) co_return fail(std::string(kHeldBack));
  if (!request.is_notification()) {
    request.id = p->next_id;
    p->next_id = p->next_id == std::numeric_limits<std::int32_t>::max() ? 0 : p->next_id + 1;
  }
  auto reply = co_await asio::co_spawn(p->strand, exchange(p, std::move(request)), use_awaitable);
  // A stop in the middle closes the pipes under the exchange.
  if (p->stopped && !reply->ok()) co_return fail(stopped);
  co_return reply;
}

asio::awaitable<core::Result<bool>> McpServer::spawn_process() {
  auto& t = *std::get<0>(transport_);
  const auto ex = co_await asio::this_coro::executor;
  // Held across the spawn only (no wait), so that of two starts one spawns.
  std::lock_guard lock(t.mutex_);
  if (t.process_) co_return false;
  QK_CO_ASSIGN_OR_RETURN(auto cwd, mcp_working_folder());
  auto child = platform::spawn_child({t.command_, t.args_, cwd});
  if (!child.ok()) {
    co_return core::err("Failed to start MCP server '" + name_ + "': " + child.error());
  }
  auto p = std::make_shared<StdioProcess>(std::move(child).value(), ex);
  internal::start_stderr_drain(p);
  t.process_ = std::move(p);
  co_return true;
}

asio::awaitable<void> McpServer::kill_after_failed_handshake() {
  auto& t = *std::get<0>(transport_);
  std::shared_ptr<StdioProcess> p;
  {
    std::lock_guard lock(t.mutex_);
    p = std::exchange(t.process_, nullptr);
  }
  if (p) (void)internal::end_process(std::move(p));
  co_return;
}

}  // namespace mcp_multi
