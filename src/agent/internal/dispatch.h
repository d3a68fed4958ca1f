// The executor's steps below the policy: the refusal texts, the dispatch of an
// allowed call, and reading a tool's reply. Not for other modules.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <string>
#include <string_view>

#include "agent/agent.h"
#include "core/json.h"
#include "core/result.h"
#include "mcp_multi/mcp_multi.h"
#include "settings/settings.h"

namespace agent::internal {

// Refusal texts, returned as the call's (successful) result.
std::string path_refusal(std::string_view path);
std::string relative_path_refusal(std::string_view path);
std::string control_character_refusal(std::string_view path);
std::string ambiguous_path_refusal(std::string_view path);
std::string own_file_refusal(std::string_view path);
std::string deny_refusal(std::string_view tool);
std::string unattended_refusal(std::string_view tool);
std::string rejected_refusal(std::string_view tool);

// Runs an allowed call: "get_wifi_info" natively first (falling back to
// MCP when the probe fails), every other tool on its MCP server. Writes the
// audit row with `decision`, records a successful call in `steps` (when
// given), and returns format_tool_response of the output. With `security`,
// the path gate is applied once more right before the call is sent; a path
// it refuses then gives the refusal (audit "deny-path"). Errors: those of
// McpManager::find_and_call_tool unchanged, "Tool error {code}: {message}",
// "No result from tool execution".
boost::asio::awaitable<core::Result<ToolOutcome>> dispatch_tool(
    std::string tool, core::Json args, std::string args_summary, std::string decision,
    std::shared_ptr<StepLog> steps, mcp_multi::McpManager& mcp,
    const settings::SecuritySettings* security = nullptr);

// The text a successful reply's `result` gives: its content texts joined by
// "\n" when `content` is an array, else the pretty JSON of the result.
std::string result_output(const core::Json& result);

}  // namespace agent::internal
