// The HTTP transport (in progress).
#include "mcp_multi/mcp_multi.h"

namespace mcp_multi {
namespace internal {
struct HttpSession {};
}  // namespace internal

HttpTransport::HttpTransport(std::string url,
                             std::vector<std::pair<std::string, std::string>> headers)
    : url_(std::move(url)),
      headers_(std::move(headers)),
      client_(std::make_shared<internal::HttpSession>()) {}
HttpTransport::~HttpTransport() = default;

asio::awaitable<core::Result<McpResponse>> McpServer::send_http(McpRequest) {
  co_return core::err("HTTP request failed: not available yet");
}

}  // namespace mcp_multi
