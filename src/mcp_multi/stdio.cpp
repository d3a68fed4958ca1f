// The stdio transport: one JSON-RPC message per line over a child's pipes.
#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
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
#include <tuple>
#include <utility>

#include "core/sys_error.h"
#include "mcp_multi/internal/stdio_process.h"
#include "mcp_multi/mcp_multi.h"
#include "secrets/secrets.h"

namespace mcp_multi {
namespace {

using namespace std::chrono_literals;
using boost::asio::as_tuple;
using boost::asio::use_awaitable;
using internal::StdioProcess;
using Reply = core::Result<McpResponse>;

constexpr auto kReplyWait = 10s;
constexpr auto kWriteWait = 10s;
constexpr std::size_t kReadChunk = 256 * 1024;  // a catalogue of 1,000 tools in two reads
// How long an exchange waits for its reply on its own thread before it
// leaves the wait to the event loop: an echo takes a fraction of this; a
// thread is never held longer for a slow tool.
constexpr auto kQuickWait = std::chrono::microseconds(2000);
// The first part of that wait, spent awake (reading again and again) rather
// than asleep: in a virtual machine waking a sleeping thread costs tens of
// microseconds on each side, more than a quick server's whole reply. A
// server whose last reply took longer is waited for asleep, so a slow one
// costs at most this once.
constexpr auto kReplySpin = std::chrono::microseconds(500);
// A server found on the waiting thread's own CPU gains nothing from an
// awake wait and is slowed by it: the next exchanges sleep, 1, 2, 4, ... up
// to this many after each such finding in a row, then one tries again.
constexpr int kMostAsleep = 64;

using Clock = std::chrono::steady_clock;
using WaitResult = std::tuple<boost::system::error_code, std::size_t>;

void close_exchange_pipes(StdioProcess& p) {
  boost::system::error_code ignored;
  p.in.close(ignored);
  p.out.reset();
}

// Standard output registered with the event loop for one wait only: while
// registered, every reply the server writes wakes the loop's thread as well
// as the one waiting. Deregistered again (not closed: the process owns it).
class LoopWait {
 public:
  explicit LoopWait(StdioProcess& p) : pipe_(p.executor) { pipe_.assign(p.out.get(), error_); }
  ~LoopWait() {
    if (pipe_.is_open()) (void)pipe_.release();
  }
  LoopWait(const LoopWait&) = delete;
  LoopWait& operator=(const LoopWait&) = delete;

  const boost::system::error_code& error() const { return error_; }
  asio::posix::stream_descriptor& pipe() { return pipe_; }

 private:
  asio::posix::stream_descriptor pipe_;
  boost::system::error_code error_;
};

void arm_clock(const std::shared_ptr<StdioProcess>& p);

// The clock has rung: it ends the wait whose deadline has passed, or rings
// again at the open wait's deadline. With no wait open it stays quiet until
// the next wait arms it.
void on_clock(const std::weak_ptr<StdioProcess>& weak) {
  auto p = weak.lock();
  if (!p) return;
  std::lock_guard lock(p->mutex);
  p->clock_armed = false;
  if (p->stopped || p->waiting == nullptr) return;
  if (Clock::now() < p->deadline) return arm_clock(p);
  p->timed_out = true;
  boost::system::error_code ignored;
  p->waiting->cancel(ignored);
}

// Under the process's mutex. Deadlines only grow, so a clock already armed
// rings no later than the open wait's deadline.
void arm_clock(const std::shared_ptr<StdioProcess>& p) {
  if (p->clock_armed) return;
  p->clock.expires_at(p->deadline);
  p->clock.async_wait(
      [weak = std::weak_ptr(p)](const boost::system::error_code&) { on_clock(weak); });
  p->clock_armed = true;
}

// Starts `start(handler)`, an operation on `pipe`, and waits for it until
// `deadline`, on the calling thread. The operation is started under the
// process's mutex, so a stop either sees it and cancels it or comes first
// and it never starts. Second member: whether the deadline ended the wait.
template <class Start>
asio::awaitable<std::pair<WaitResult, bool>> timed_wait(const std::shared_ptr<StdioProcess>& p,
                                                        asio::posix::stream_descriptor& pipe,
                                                        Clock::time_point deadline, Start start) {
  auto token = as_tuple(use_awaitable);
  auto result =
      co_await asio::async_initiate<decltype(token), void(boost::system::error_code, std::size_t)>(
          [&](auto handler) {
            std::lock_guard lock(p->mutex);
            if (p->stopped || Clock::now() >= deadline) {
              p->timed_out = !p->stopped;
              auto ex = asio::get_associated_executor(handler, pipe.get_executor());
              asio::post(ex, [h = std::move(handler)]() mutable {
                std::move(h)(asio::error::operation_aborted, std::size_t{0});
              });
              return;
            }
            p->deadline = deadline;
            p->waiting = &pipe;
            arm_clock(p);
            start(std::move(handler));
          },
          token);
  bool timed_out = false;
  {
    std::lock_guard lock(p->mutex);
    p->waiting = nullptr;
    timed_out = std::exchange(p->timed_out, false);
  }
  co_return std::pair{std::move(result), timed_out};
}

// The text of a failed write: whether the message itself or only its line
// feed could not be written.
core::Status write_failed(std::size_t written, std::size_t message_size, const std::string& why) {
  return core::err(std::string(written >= message_size ? "Failed to write newline: "
                                                       : "Failed to write to stdin: ") +
                   why);
}

// Writes the rest of `line` (from `written` on) once the server reads again,
// waiting at most kWriteWait for it: a server that stops reading must not
// hold the exchange for ever.
asio::awaitable<core::Status> finish_write(std::shared_ptr<StdioProcess> p, const std::string& line,
                                           std::size_t written) {
  const auto rest = asio::buffer(line.data() + written, line.size() - written);
  auto [wait, timed_out] = co_await timed_wait(
      p, p->in, Clock::now() + kWriteWait,
      [&](auto handler) { asio::async_write(p->in, rest, std::move(handler)); });
  auto [wec, more] = wait;
  if (timed_out) {
    co_return write_failed(written + more, line.size() - 1, core::system_error_text(ETIMEDOUT));
  }
  if (wec) co_return write_failed(written + more, line.size() - 1, core::error_code_text(wec));
  co_return core::Status();
}

// One exchange, run on the caller's thread; the caller holds the process
// slot's lock, which is what keeps every other exchange off these pipes.
// Both arguments live in the caller's frame, which awaits this at once;
// the request's parameters are spent once written.
asio::awaitable<Reply> run_exchange(const std::shared_ptr<StdioProcess>& p, McpRequest& request) {
  if (!p->in.is_open()) co_return core::err("Stdin not available");
  // The message and its line feed in one system call when the pipe has
  // room, as it nearly always has: the server wakes once per message.
  std::string wire = to_wire(request);
  wire += '\n';
  boost::system::error_code wec;
  const std::size_t written = p->in.write_some(asio::buffer(wire), wec);
  if (wec && wec != asio::error::would_block) {
    co_return write_failed(written, wire.size() - 1, core::error_code_text(wec)).take_error();
  }
  if (written < wire.size()) {
    if (auto s = co_await finish_write(p, wire, written); !s) co_return std::move(s).take_error();
  }
  // Freed now, while the server works, rather than after its reply.
  request.params.reset();
  if (request.is_notification()) co_return synthetic_reply(request);

  const auto sent = Clock::now();
  const auto deadline = sent + kReplyWait;
  const bool awake = p->quick_replies && p->asleep_left == 0;
  if (p->asleep_left > 0) --p->asleep_left;
  const auto spin_until = awake ? sent + kReplySpin : sent;
  bool cpu_shared = false;
  std::string& chunk = p->read_buffer;
  chunk.resize(kReadChunk);
  for (;;) {
    // A view of the reader's storage (no copy of a large line), read before the next feed.
    std::string_view line;
    switch (p->lines.next(line)) {
      case LineReader::Got::kLine: {
        StdioLine l = classify_stdio_line(line, request.id, request.result_as_tape);
        if (l.kind == StdioLine::Kind::kReply) {
          p->quick_replies = Clock::now() - sent <= kReplySpin;
          if (cpu_shared) {
            p->asleep_left = p->asleep_next;
            p->asleep_next = std::min(p->asleep_next * 2, kMostAsleep);
          } else if (awake) {
            p->asleep_next = 1;
          }
          co_return std::move(l.reply);
        }
        if (l.kind == StdioLine::Kind::kError) co_return core::err(std::move(l.error));
        continue;  // a notification, a request from the server, or a late reply
      }
      case LineReader::Got::kOverlong:
        co_return core::err("Failed to read from stdout: reply line longer than " +
                            std::to_string(LineReader::kDefaultMaxLine) + " bytes");
      case LineReader::Got::kNothing:
        break;
    }
    // Most replies come within a moment and are read here: the reply wakes
    // this thread alone, as it would a plain blocking reader. A slower one
    // is waited for on the event loop, so no thread is held for it.
    boost::system::error_code ec;
    std::size_t n = 0;
    const auto now = Clock::now();
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now);
    const auto spin = std::chrono::duration_cast<std::chrono::microseconds>(spin_until - now);
    const auto got =
        platform::read_pipe(p->out, chunk, std::clamp(left, 0us, kQuickWait), std::max(spin, 0us));
    cpu_shared = cpu_shared || got.cpu_shared;
    if (got.kind == platform::PipeRead::Kind::kData) {
      n = got.bytes;
    } else if (got.kind == platform::PipeRead::Kind::kEnd) {
      ec = asio::error::eof;
    } else if (got.kind == platform::PipeRead::Kind::kFailed) {
      ec = boost::system::error_code(got.error, boost::system::system_category());
    } else {
      LoopWait loop(*p);
      if (loop.error()) {
        co_return core::err("Failed to read from stdout: " + core::error_code_text(loop.error()));
      }
      auto [wait, timed_out] = co_await timed_wait(p, loop.pipe(), deadline, [&](auto handler) {
        loop.pipe().async_read_some(asio::buffer(chunk), std::move(handler));
      });
      if (timed_out) co_return core::err("Request timeout");
      std::tie(ec, n) = wait;
    }
    if (ec == asio::error::eof) {
      // The stream has ended: what is left is the last line (often empty).
      StdioLine l = classify_stdio_line(p->lines.take_rest(), request.id, request.result_as_tape);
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
      in(ex, child.stdin_pipe().release()),
      out(std::move(child.stdout_pipe())),
      executor(ex),
      err(strand, child.stderr_pipe().release()),
      slot(ex, 1),
      clock(ex) {
  boost::system::error_code ignored;
  in.non_blocking(true, ignored);  // writes try at once and report would_block
}

ExchangeHold::ExchangeHold(std::shared_ptr<StdioProcess> p) {
  std::lock_guard lock(p->mutex);
  if (p->stopped) return;
  p->exchanging = true;
  p_ = std::move(p);
}

ExchangeHold::~ExchangeHold() {
  if (!p_) return;
  std::lock_guard lock(p_->mutex);
  p_->exchanging = false;
  if (p_->stopped) close_exchange_pipes(*p_);
}

void start_stderr_drain(std::shared_ptr<StdioProcess> p) {
  auto strand = p->strand;
  asio::co_spawn(strand, drain_stderr(std::move(p)), asio::detached);
}

core::Status end_process(std::shared_ptr<StdioProcess> p) {
  {
    std::lock_guard lock(p->mutex);
    p->stopped = true;
    p->clock.cancel();
    boost::system::error_code ignored;
    if (p->waiting != nullptr) p->waiting->cancel(ignored);
  }
  // Cancelled, not closed: a closed channel never hands the slot on, so a
  // waiter that comes in late could wait for ever. Late ones get the slot in
  // turn and see `stopped`.
  p->slot.cancel();
  auto killed = p->child.kill_and_wait();
  {
    std::lock_guard lock(p->mutex);
    if (!p->exchanging) close_exchange_pipes(*p);
  }
  // Standard error belongs to the drain: closed on its strand.
  auto strand = p->strand;
  asio::post(strand, [p = std::move(p)] {
    boost::system::error_code ignored;
    p->err.close(ignored);
  });
  return killed;
}

}  // namespace internal

StdioTransport::StdioTransport(std::string command, std::vector<std::string> args,
                               std::vector<std::pair<std::string, std::string>> env)
    : command_(std::move(command)), args_(std::move(args)), env_(std::move(env)) {
  std::erase_if(env_, [](const auto& kv) { return kv.first == "HOME"; });
}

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
  const auto stopped = [this] { return "MCP server '" + name_ + "' was stopped"; };
  if (!p->slot.try_send(boost::system::error_code{})) {
    if (!wait) co_return std::nullopt;
    auto [ec] = co_await p->slot.async_send(boost::system::error_code{}, as_tuple(use_awaitable));
    if (ec) co_return fail(stopped());  // cancelled by a stop
  }
  internal::SlotHold hold(p);
  internal::ExchangeHold pipes(p);
  if (!pipes) co_return fail(stopped());
  if (gate && !gate()) co_return fail(std::string(kHeldBack));
  if (!request.is_notification()) {
    request.id = p->next_id;
    p->next_id = p->next_id == std::numeric_limits<std::int32_t>::max() ? 0 : p->next_id + 1;
  }
  auto reply = co_await run_exchange(p, request);
  // A stop in the middle cancels the exchange's wait.
  if (p->stopped && !reply.ok()) co_return fail(stopped());
  co_return reply;
}

asio::awaitable<core::Result<bool>> McpServer::spawn_process() {
  auto& t = *std::get<0>(transport_);
  const auto ex = co_await asio::this_coro::executor;
  // Held across the spawn only (no wait), so that of two starts one spawns.
  std::lock_guard lock(t.mutex_);
  if (t.process_) co_return false;
  QK_CO_ASSIGN_OR_RETURN(auto cwd, mcp_working_folder());
  platform::SpawnOptions options{t.command_, t.args_, cwd};
  for (const auto& v : secrets::key_variables()) options.unset_env.emplace_back(v.name);
  options.set_env = t.env_;
  auto child = platform::spawn_child(options);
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
