// The health check: whether the selected provider answers, the MCP server
// counts and the privacy permissions, in one reply. A coroutine on the runtime.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <memory>

#include "core/json.h"
#include "llm/llm.h"
#include "mcp_multi/mcp_multi.h"
#include "system/system.h"

namespace shell {

struct HealthReport {
  llm::ProbeResult provider;
  mcp_multi::McpHealth mcp;
  permissions::PermissionStatus permissions;
};
// {"provider", "mcp", "permissions"} in this order.
core::OrderedJson to_json(const HealthReport& r);

// The provider probe is bounded by `limit` (8 s), counted from just after the
// settings are read; when it ends first the probe's outcome is dropped and
// the provider part is {ok: false, "Provider check timed out"}. Never fails.
// `probe` replaces the real probe in tests.
using ProviderProbe = std::function<boost::asio::awaitable<core::Result<std::string>>(
    std::string provider, std::string model, std::string ollama_base_url)>;
boost::asio::awaitable<HealthReport> health_check(std::shared_ptr<mcp_multi::McpManager> mcp,
                                                  ProviderProbe probe,
                                                  std::chrono::milliseconds limit);

}  // namespace shell
