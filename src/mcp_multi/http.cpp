// The HTTP transport: one POST per message; the reply is a JSON body or an
// event stream from which the first JSON-RPC reply is taken.
#include <chrono>

#include "core/text.h"
#include "http/client.h"
#include "mcp_multi/mcp_multi.h"

namespace mcp_multi {
namespace internal {

struct HttpSession {
  http::Client client;
};

}  // namespace internal
namespace {

using namespace std::chrono_literals;
using Reply = core::Result<McpResponse>;

// The whole exchange, not just the wait for the reply's head: an event
// stream held open after the reply, or a stalled body, must not hold the
// caller (and during a listing, the manager's server map) for ever.
constexpr auto kExchangeLimit = 30s;

bool visible_ascii(std::string_view s) {
  for (unsigned char c : s) {
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  }
  return true;
}

// A failure once the exchange's time is up is the time-out, whatever the
// client called it.
std::string transport_error(const std::string& client_error, std::string_view prefix,
                            std::chrono::steady_clock::time_point deadline) {
  if (client_error == "request timed out" || std::chrono::steady_clock::now() >= deadline) {
    return "Request timeout";
  }
  return std::string(prefix) + client_error;
}

Reply parse_body(const std::string& text) {
  auto r = parse_response(text);
  if (!r.ok()) return core::err("Failed to parse response: " + r.error() + " | Body: " + text);
  return r;
}

}  // namespace

HttpTransport::HttpTransport(std::string url,
                             std::vector<std::pair<std::string, std::string>> headers)
    : url_(std::move(url)),
      headers_(std::move(headers)),
      client_(std::make_shared<internal::HttpSession>(internal::HttpSession{http::Client([] {
        http::Options o;
        o.timeout = kExchangeLimit;
        return o;
      }())})) {}

HttpTransport::~HttpTransport() = default;

asio::awaitable<core::Result<McpResponse>> McpServer::send_http(McpRequest request) {
  auto& t = *std::get<1>(transport_);
  const bool notification = request.is_notification();
  const auto deadline = std::chrono::steady_clock::now() + kExchangeLimit;

  http::Request post;
  post.method = "POST";
  post.url = t.url_;
  post.body = to_wire(request);
  post.header("Content-Type", "application/json");
  post.header("Accept", "application/json, text/event-stream");
  // Names and values holding CR, LF or NUL are refused by the client.
  for (const auto& [name, value] : t.headers_) post.header(name, value);
  {
    std::lock_guard lock(t.session_mutex_);
    if (t.session_id_) post.header("Mcp-Session-Id", *t.session_id_);
  }

  auto opened = co_await t.client_->client.open(std::move(post));
  if (!opened.ok())
    co_return core::err(transport_error(opened.error(), "HTTP request failed: ", deadline));
  http::Stream stream = std::move(opened).value();
  stream.set_deadline(deadline);

  if (const std::string* sid = stream.header("mcp-session-id"); sid && visible_ascii(*sid)) {
    std::lock_guard lock(t.session_mutex_);
    t.session_id_ = *sid;
  }
  if (notification) co_return synthetic_reply(request);

  const std::string* ct_header = stream.header("Content-Type");
  const std::string content_type = ct_header && visible_ascii(*ct_header) ? *ct_header : "";
  const auto empty_body = [&]() -> Reply {
    if (stream.status() >= 200 && stream.status() <= 299) return synthetic_reply(request);
    return core::err("HTTP error " + http::status_line(stream.status()) + " from MCP server '" +
                     name_ + "'");
  };

  if (content_type.find("text/event-stream") != std::string::npos) {
    // Read only up to the first reply event: a server may keep the stream
    // open after it.
    SseScanner scanner;
    std::string raw;
    std::optional<std::string> hit;
    while (!hit) {
      auto chunk = co_await stream.next_chunk();
      if (!chunk.ok()) {
        co_return core::err(transport_error(chunk.error(), "Failed to read response: ", deadline));
      }
      if (!chunk->has_value()) {
        hit = scanner.finish();
        break;
      }
      std::string_view piece = **chunk;
      if (raw.empty() && piece.starts_with("\xEF\xBB\xBF")) piece.remove_prefix(3);
      raw += piece;
      hit = scanner.feed(piece);
    }
    if (hit) co_return parse_body(http::decode_text(*hit, content_type));
    const std::string body = http::decode_text(raw, content_type);
    if (core::is_blank(body)) co_return empty_body();
    co_return core::err("No JSON-RPC payload in SSE stream: " + body);
  }

  auto rest = co_await stream.read_rest();
  if (!rest.ok())
    co_return core::err(transport_error(rest.error(), "Failed to read response: ", deadline));
  const std::string body = http::decode_text(*rest, content_type);
  if (core::is_blank(body)) co_return empty_body();
  co_return parse_body(body);
}

}  // namespace mcp_multi
