// Running one tool call under the security policy: the path gate, the
// policy, the user's approval in an interactive run, the audit rows, and the
// dispatch to the native Wi-Fi tool or the MCP server that offers the tool.
// Coroutines for the async runtime (any worker); no lock is held across a
// wait, and the wait for an approval waits on this call's own channel.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "agent/approvals.h"
#include "agent/stores.h"
#include "core/json.h"
#include "core/result.h"
#include "mcp_multi/mcp_multi.h"
#include "settings/settings.h"
#include "workflows/workflows.h"

namespace agent {

// Sends an event to every listener of the application (the shell's event
// sink); failures are the sender's business and never reach the caller.
using Emitter = std::function<void(std::string_view event, core::OrderedJson payload)>;

// A tool call waits for the user's decision; payload {args, id, risk, tool}.
inline constexpr std::string_view kApprovalRequestEvent = "approval-request";

// Refusal texts, returned as the call's (successful) result.
std::string path_refusal(std::string_view path);
std::string relative_path_refusal(std::string_view path);
std::string deny_refusal(std::string_view tool);
std::string unattended_refusal(std::string_view tool);
std::string rejected_refusal(std::string_view tool);

// What one call under the policy gave: the text for the model, and whether
// it is a refusal (the tool did not run). The record workflow replays read.
using ToolOutcome = workflows::StepResult;

// Runs `tool` with `args` as the policy allows:
// - a file tool (security::is_path_gated) with a relative path, or a path
//   outside the allowed locations, is refused (audit "deny-path"); the
//   paths are judged again right before the call is sent to its server
//   (after any wait for approval or for the server), and refused then too;
// - Deny: refused (audit "deny");
// - Auto: dispatched with decision "auto";
// - Ask, `interactive` false: refused (audit "ask-rejected"), no event;
// - Ask, `interactive` true: emits "approval-request" {args, id, risk, tool}
//   and waits up to 120 s for respond_approval; approved: dispatched with
//   "ask-approved"; rejected, closed or timed out: refused ("ask-rejected").
// Result: the formatted tool result or a refusal text. Error: only the
// dispatch's error texts (the tool failed to run). `security` is the run's
// own copy; `approvals`, `emit` and `mcp` must outlive the call; `steps` is
// the run's StepLog or null.
boost::asio::awaitable<core::Result<ToolOutcome>> run_tool_with_policy(
    std::string tool, core::Json args, const settings::SecuritySettings& security,
    ApprovalRegistry& approvals, const Emitter& emit, mcp_multi::McpManager& mcp,
    std::shared_ptr<StepLog> steps, bool interactive);
// The same, with the text alone.
boost::asio::awaitable<core::Result<std::string>> execute_tool_with_policy(
    std::string tool, core::Json args, const settings::SecuritySettings& security,
    ApprovalRegistry& approvals, const Emitter& emit, mcp_multi::McpManager& mcp,
    std::shared_ptr<StepLog> steps, bool interactive);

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

}  // namespace agent
