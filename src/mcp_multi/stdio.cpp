// The stdio transport: one JSON-RPC message per line over a child's pipes.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <cerrno>
#include <chrono>

#include "core/sys_error.h"
#include "mcp_multi/internal/io_util.h"
#include "mcp_multi/internal/stdio_process.h"
#include "mcp_multi/mcp_multi.h"

namespace mcp_multi {
namespace {

using namespace std::chrono_literals;
using boost::asio::as_tuple;
using boost::asio::use_awaitable;
using boost::asio::experimental::awaitable_operators::operator||;
using internal::StdioProcess;
using Reply = core::Result<McpResponse>;

constexpr auto kReplyWait = 10s;
constexpr auto kWriteWait = 10s;  // a server that stops reading must not hold its lock for ever
constexpr std::size_t kReadChunk = 64 * 1024;

// Writes all of `data`: at once when the pipe has room (the usual case),
// else waiting at most kWriteWait for the server to read.
asio::awaitable<core::Status> write_bounded(StdioProcess& p, asio::const_buffer data,
                                            std::string_view what) {
  boost::system::error_code ec;
  const std::size_t n = p.in.write_some(data, ec);
  if (!ec && n == data.size()) co_return core::Status();
  if (ec && ec != asio::error::would_block) {
    co_return core::err(std::string(what) + internal::io_error_text(ec));
  }
  data += n;
  asio::steady_timer timer(p.strand, kWriteWait);
  auto r = co_await (asio::async_write(p.in, data, as_tuple(use_awaitable)) ||
                     timer.async_wait(as_tuple(use_awaitable)));
  if (r.index() == 1) co_return core::err(std::string(what) + core::system_error_text(ETIMEDOUT));
  auto [wec, written] = std::get<0>(r);
  if (wec) co_return core::err(std::string(what) + internal::io_error_text(wec));
  co_return core::Status();
}

// One exchange on the process's strand; the caller holds the slot lock.
asio::awaitable<std::optional<Reply>> exchange(std::shared_ptr<StdioProcess> p,
                                               McpRequest request) {
  const std::string wire = to_wire(request);
  if (!p->in.is_open()) co_return Reply(core::err("Stdin not available"));
  if (auto s = co_await write_bounded(*p, asio::buffer(wire), "Failed to write to stdin: "); !s) {
    co_return Reply(std::move(s).take_error());
  }
  static constexpr char kNewline = '\n';
  if (auto s = co_await write_bounded(*p, asio::buffer(&kNewline, 1), "Failed to write newline: ");
      !s) {
    co_return Reply(std::move(s).take_error());
  }
  if (request.is_notification()) co_return Reply(synthetic_reply(request));

  // The reply wait: a timer on the same strand cancels the pending read.
  auto timed_out = std::make_shared<bool>(false);
  asio::steady_timer timer(p->strand, kReplyWait);
  timer.async_wait([timed_out, p](const boost::system::error_code& ec) {
    if (ec) return;
    *timed_out = true;
    boost::system::error_code ignored;
    p->out.cancel(ignored);
  });
  std::string chunk(kReadChunk, '\0');
  std::string line;
  for (;;) {
    switch (p->lines.next(line)) {
      case LineReader::Got::kLine: {
        StdioLine l = classify_stdio_line(line, request.id);
        if (l.kind == StdioLine::Kind::kReply) co_return Reply(std::move(l.reply));
        if (l.kind == StdioLine::Kind::kError) co_return Reply(core::err(std::move(l.error)));
        continue;  // a notification, a request from the server, or a late reply
      }
      case LineReader::Got::kOverlong:
        co_return Reply(core::err("Failed to read from stdout: reply line longer than " +
                                  std::to_string(LineReader::kDefaultMaxLine) + " bytes"));
      case LineReader::Got::kNothing:
        break;
    }
    if (*timed_out) co_return Reply(core::err("Request timeout"));
    auto [ec, n] = co_await p->out.async_read_some(asio::buffer(chunk), as_tuple(use_awaitable));
    if (*timed_out) co_return Reply(core::err("Request timeout"));
    if (ec == asio::error::eof) {
      // The stream has ended: what is left is the last line (often empty).
      StdioLine l = classify_stdio_line(p->lines.take_rest(), request.id);
      if (l.kind == StdioLine::Kind::kReply) co_return Reply(std::move(l.reply));
      if (l.kind == StdioLine::Kind::kError) co_return Reply(core::err(std::move(l.error)));
      continue;
    }
    if (ec)
      co_return Reply(core::err("Failed to read from stdout: " + internal::io_error_text(ec)));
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
      err(strand, child.stderr_pipe().release()) {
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

}  // namespace internal

StdioTransport::StdioTransport(std::string command, std::vector<std::string> args)
    : command_(std::move(command)), args_(std::move(args)) {}

StdioTransport::~StdioTransport() = default;

asio::awaitable<core::Result<McpResponse>> McpServer::send_stdio(McpRequest request) {
  auto& t = *std::get<0>(transport_);
  auto guard = co_await t.lock_.lock();
  if (!t.process_) co_return core::err("MCP server '" + name_ + "' not started");
  if (!request.is_notification()) {
    request.id = t.next_id_;
    t.next_id_ = t.next_id_ == std::numeric_limits<std::int32_t>::max() ? 0 : t.next_id_ + 1;
  }
  auto p = t.process_;
  auto strand = p->strand;
  auto r =
      co_await asio::co_spawn(strand, exchange(std::move(p), std::move(request)), use_awaitable);
  co_return std::move(*r);
}

asio::awaitable<core::Result<bool>> McpServer::spawn_process() {
  auto& t = *std::get<0>(transport_);
  auto guard = co_await t.lock_.lock();
  if (t.process_) co_return false;
  QK_CO_ASSIGN_OR_RETURN(auto cwd, mcp_working_folder());
  auto child = platform::spawn_child({t.command_, t.args_, cwd});
  if (!child.ok()) {
    co_return core::err("Failed to start MCP server '" + name_ + "': " + child.error());
  }
  auto p =
      std::make_shared<StdioProcess>(std::move(child).value(), co_await asio::this_coro::executor);
  internal::start_stderr_drain(p);
  t.process_ = std::move(p);
  t.next_id_ = 0;
  co_return true;
}

asio::awaitable<void> McpServer::kill_after_failed_handshake() {
  auto& t = *std::get<0>(transport_);
  auto guard = co_await t.lock_.lock();
  auto p = std::exchange(t.process_, nullptr);
  if (!p) co_return;
  (void)p->child.kill_and_wait();
  internal::close_pipes(std::move(p));
}

}  // namespace mcp_multi
