// One server's life: start with the handshake, stop, and the sending
// operation that picks the transport.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>

#include "mcp_multi/internal/stdio_process.h"
#include "mcp_multi/mcp_multi.h"

namespace mcp_multi {
namespace {

// Ids of the requests this client sends; over stdio the process's own
// counter takes their place.
constexpr std::int32_t kInitializeId = 0;
constexpr std::int32_t kInitializedId = -1;  // a notification: never written
constexpr std::int32_t kToolsCallId = 2;

McpRequest make_request(std::int32_t id, std::string method, std::optional<core::Json> params) {
  McpRequest r;
  r.id = id;
  r.method = std::move(method);
  r.params = std::move(params);
  return r;
}

// How long a call that failed waits for the keeper to end after its server
// did: the keeper first ends what the server left behind.
constexpr auto kEndWait = std::chrono::seconds(1);

}  // namespace

asio::awaitable<core::Result<McpResponse>> McpServer::send_request(McpRequest request,
                                                                   CallGate gate) {
  if (is_http()) {
    if (gate && !gate()) co_return core::err(std::string(kHeldBack));
    co_return co_await send_http(std::move(request));
  }
  co_return *co_await send_stdio(std::move(request), std::move(gate), /*wait=*/true);
}

asio::awaitable<std::optional<core::Result<McpResponse>>> McpServer::send_request_if_idle(
    McpRequest request) {
  if (is_http()) co_return co_await send_http(std::move(request));
  co_return co_await send_stdio(std::move(request), {}, /*wait=*/false);
}

asio::awaitable<core::Result<McpResponse>> McpServer::call_tool(std::string tool,
                                                                core::Json arguments,
                                                                CallGate gate) {
  const auto has_stopped = [this] {
    return core::err("MCP server '" + name_ + "' has stopped; restart the MCP servers");
  };
  if (process_ended()) co_return has_stopped();
  core::Json params = core::Json::object();
  params["arguments"] = std::move(arguments);
  params["name"] = std::move(tool);
  auto reply = co_await send_request(make_request(kToolsCallId, "tools/call", std::move(params)),
                                     std::move(gate));
  if (reply.ok() || is_http() || reply.error() == "Request timeout" || reply.error() == kHeldBack) {
    co_return reply;
  }
  // A broken pipe or an ended stream: has the server gone?
  asio::steady_timer timer(co_await asio::this_coro::executor);
  const auto until = std::chrono::steady_clock::now() + kEndWait;
  auto step = std::chrono::milliseconds(2);
  while (std::get<0>(transport_)->current() != nullptr) {
    if (process_ended()) co_return has_stopped();
    if (std::chrono::steady_clock::now() >= until) break;
    timer.expires_after(step);
    (void)co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    step = std::min<std::chrono::milliseconds>(step * 2, std::chrono::milliseconds(50));
  }
  co_return reply;
}

// GCC 12 inlines asio's frame allocation into this one and then takes its
// aligned allocation and sized delete for a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
asio::awaitable<core::Status> McpServer::initialize() {
  core::Json params = core::Json::object();
  params["capabilities"] = core::Json::object();
  params["clientInfo"] = core::Json{{"name", "quillARK"}, {"version", "1.0.0"}};
  params["protocolVersion"] = "2026-11-05";
  QK_CO_ASSIGN_OR_RETURN(auto reply,
                         co_await send_request(make_request(kInitializeId, "initialize", params)));
  if (reply.error) co_return core::err("Failed to initialize MCP server '" + name_ + "'");
  (void)co_await send_request(
      make_request(kInitializedId, "notifications/initialized", std::nullopt));
  co_return core::Status();
}
#pragma GCC diagnostic pop

asio::awaitable<core::Status> McpServer::start() {
  if (!is_http()) {
    QK_CO_ASSIGN_OR_RETURN(const bool fresh, co_await spawn_process());
    if (!fresh) co_return core::Status();
  } else if (co_await is_running()) {
    // A held session is a started server, as a held process is: a second
    // "initialize" in the same session would be refused.
    co_return core::Status();
  }
  auto handshake = co_await initialize();
  if (!handshake.ok() && !is_http()) co_await kill_after_failed_handshake();
  co_return handshake;
}

asio::awaitable<core::Status> McpServer::stop() {
  if (is_http()) {
    auto& t = *std::get<1>(transport_);
    std::lock_guard lock(t.session_mutex_);
    t.session_id_.reset();
    co_return core::Status();
  }
  // No wait for the exchanges in flight or queued: they fail at once.
  auto& t = *std::get<0>(transport_);
  std::shared_ptr<internal::StdioProcess> p;
  {
    std::lock_guard lock(t.mutex_);
    p = std::exchange(t.process_, nullptr);
  }
  if (!p) co_return core::Status();
  auto killed = internal::end_process(std::move(p));
  if (!killed.ok())
    co_return core::err("Failed to kill MCP server '" + name_ + "': " + killed.error());
  co_return core::Status();
}

asio::awaitable<bool> McpServer::is_running() {
  if (is_http()) {
    auto& t = *std::get<1>(transport_);
    std::lock_guard lock(t.session_mutex_);
    co_return t.session_id_.has_value();
  }
  auto p = std::get<0>(transport_)->current();
  co_return p != nullptr && !p->child.try_reap();
}

bool McpServer::process_ended() {
  if (is_http()) return false;
  auto p = std::get<0>(transport_)->current();
  // The keeper ends with the server (and the server with the keeper), so
  // the keeper, our own child, tells whether the server still runs.
  return p != nullptr && p->child.try_reap();
}

}  // namespace mcp_multi
