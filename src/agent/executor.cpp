/*
 * Takes one tool call from request to result text. run_tool_with_policy checks the settings
 * refusal, the path gate, the policy and, where needed, the user's answer, in that order; the
 * first check that fails ends the call with a refusal. A permitted call goes to dispatch_tool,
 * which tries the native Wi-Fi probe or the MCP server and judges the paths a second time just
 * before sending. Refusals are successful outcomes with the flag set, while a tool that failed to
 * run is an error. Each return of these two functions follows one audit row.
 */
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <iostream>

#include "agent/agent.h"
#include "agent/internal/approvals.h"
#include "agent/internal/dispatch.h"
#include "agent/internal/format.h"
#include "agent/internal/own_files.h"
#include "db/db.h"
#include "logging/logging.h"
#include "security/security.h"
#include "system/system.h"

namespace agent {

core::OrderedJson approval_request(const std::string& id, const std::string& tool,
                                   const core::Json& args) {
  core::Json request = core::Json::object();
  request["args"] = args;
  request["id"] = id;
  // What the gate judged, so the card names the real places, not the text
  // the model chose to show first.
  if (security::is_path_gated(tool)) {
    request["paths"] = security::judged_paths(tool, args);
  }
  request["risk"] = std::string(security::risk_word(security::categorize(tool)));
  request["tool"] = tool;
  return core::ordered(request);
}
namespace asio = boost::asio;
namespace {

// Blocking probes run here, never on the runtime's workers, so a slow
// helper program cannot starve the tasks that answer the page.
asio::thread_pool& blocking_pool() {
  // Built on first use and shared by later calls. With two threads, a third probe queues until one
  // of them is free.
  static asio::thread_pool pool(2);
  return pool;
}

// A failed audit write never stops the call; the row goes to the log (a
// file only the user can read) whole, so nothing of it is lost.
void audit(std::string_view tool, std::string_view summary, std::string_view decision,
           std::optional<std::string_view> server, bool ok) {
  if (auto written = db::append_audit(tool, summary, decision, server, ok); !written.ok()) {
    logging::write_line(
        "WARN", db::unstored_audit_json(tool, summary, decision, server, ok, written.error()));
  }
}

std::string wifi_output(const wifi::WifiInfo& info) {
  return "📶 Network Status:\n\nConnection Type: " + info.connection_type +
         "\nNetwork Name: " + info.network_name + "\nStatus: " + info.status +
         "\nIP Address: " + info.ip_address + "\nInternet: " + info.internet;
}

}  // namespace

namespace internal {

// These texts go back as the call's result, so where a different call or setting would help, they
// say which.
std::string path_refusal(std::string_view path) {
  return "Denied: path '" + std::string(path) +
         "' is outside the allowed locations. Add it under Settings → Security to permit access.";
}
std::string relative_path_refusal(std::string_view path) {
  return "Denied: path '" + std::string(path) +
         "' is relative. File tools need an absolute path (or one that starts with ~/).";
}
std::string control_character_refusal(std::string_view path) {
  // Shown as a JSON text, so the character is seen rather than acted on.
  return "Denied: path " + core::dump_compact(core::Json(std::string(path))) +
         " holds a control character, which file tools do not accept.";
}
std::string ambiguous_path_refusal(std::string_view path) {
  return "Denied: path '" + std::string(path) +
         "' names a file or folder of which several are spelled alike (Unicode "
         "equivalents). Give the name exactly as it is written on disk.";
}
std::string own_file_refusal(std::string_view path) {
  return "Denied: path '" + std::string(path) +
         "' is one of quillARK's own configuration or program files, which file tools never "
         "change. Change quillARK's settings, MCP servers and system prompt in Settings.";
}
std::string deny_refusal(std::string_view tool) {
  return "Denied: tool '" + std::string(tool) + "' is blocked by the security policy.";
}
std::string unattended_refusal(std::string_view tool) {
  return "Denied: tool '" + std::string(tool) + "' requires approval and was triggered unattended.";
}
// Also the text after a timeout or a closed channel, since the caller treats a missing answer as a
// no.
std::string rejected_refusal(std::string_view tool) {
  return "User denied execution of '" + std::string(tool) + "'.";
}

namespace {
std::string refusal_of(const security::PathRefusal& r) {
  using Why = security::PathRefusal::Why;
  switch (r.why) {
    case Why::kRelative:
      return relative_path_refusal(r.path);
    case Why::kControlCharacter:
      return control_character_refusal(r.path);
    case Why::kAmbiguous:
      return ambiguous_path_refusal(r.path);
    case Why::kOwnFile:
      return own_file_refusal(r.path);
    case Why::kOutside:
      // The general text after the switch serves this case. Without a default label, compilers can
      // warn when a new reason is added and not handled here.
      break;
  }
  return path_refusal(r.path);
}

// Where the stdio servers run, so where a plain word they took as a path
// would land. Unknown, it is a relative name, which the gate never allows.
std::filesystem::path server_folder() {
  auto folder = mcp_multi::mcp_working_folder();
  return folder.ok() ? std::filesystem::path(folder.value()) : std::filesystem::path("unknown");
}

// An empty result means the tool is not gated or no path was refused. The list of own files and
// the server folder are fetched anew on each call, so the second judgement before sending does not
// rest on values from the first.
std::optional<security::PathRefusal> judge_paths(std::string_view tool, const core::Json& args,
                                                 const settings::SecuritySettings& security) {
  if (!security::is_path_gated(tool)) return std::nullopt;
  return security::refused_path(tool, args, security, own_files(), server_folder());
}
}  // namespace

std::string result_output(const core::Json& result) {
  if (result.is_object()) {
    auto content = result.find("content");
    if (content != result.end() && content->is_array()) {
      std::string out;
      // A flag rather than a test for empty output, so an empty first text still gets its
      // separator: the texts "" and "b" give a newline followed by "b". An empty content array
      // gives an empty string, not the JSON below.
      bool first = true;
      for (const auto& text : content_texts(*content)) {
        if (!first) out += "\n";
        out += text;
        first = false;
      }
      return out;
    }
  }
  return core::dump_pretty(result);
}

// GCC 12 inlines asio's frame allocation into this one and then takes its
// aligned allocation and sized delete for a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
asio::awaitable<core::Result<ToolOutcome>> dispatch_tool(
    std::string tool, core::Json args, std::string args_summary, std::string decision,
    std::shared_ptr<StepLog> steps, mcp_multi::McpManager& mcp,
    const settings::SecuritySettings* security) {
  // Only a successful probe returns from this block. A failed one writes to stderr but adds no
  // audit row, because the MCP attempt that follows writes the row for this call.
  if (tool == "get_wifi_info") {
    // optional only because a spawned task's value must be default-constructible.
    auto probed = co_await asio::co_spawn(
        blocking_pool(),
        []() -> asio::awaitable<std::optional<core::Result<wifi::WifiInfo>>> {
          // The blocking call occupies a pool thread; this coroutine is suspended meanwhile and
          // resumes on its own executor.
          co_return wifi::get_wifi_info();
        },
        asio::use_awaitable);
    // The lambda returns a result on its only path, so the optional holds a value here.
    core::Result<wifi::WifiInfo> info = std::move(probed).value();
    if (info.ok()) {
      audit(tool, args_summary, decision, "native", true);
      if (steps) steps->push(recorded_step(tool, args));
      co_return ToolOutcome{format_tool_response(tool, wifi_output(*info))};
    }
    std::cerr << "quillark: native Wi-Fi lookup failed, falling back to MCP: " << info.error()
              << "\n";
  }

  // Links and folders may have changed since the call was judged (another
  // call may have renamed a parent meanwhile): judge the paths again once
  // the call is about to be sent, after every wait.
  std::optional<security::PathRefusal> late;
  mcp_multi::CallGate gate;
  if (security != nullptr && security::is_path_gated(tool)) {
    // The gate refers to locals of this coroutine, which stay alive while it is suspended in the
    // call below; it must not be invoked after that call has completed. Returning true lets the
    // call go out, and a refusal is kept in late so that its reason survives.
    gate = [&late, &tool, &args, security] {
      late = judge_paths(tool, args, *security);
      return !late;
    };
  }
  auto called = co_await mcp.find_and_call_tool(tool, args, std::move(gate));
  // Tested before the call's own result, so a gate refusal is audited as "deny-path" and returned
  // as a refusal instead of being reported as a tool that failed to run.
  if (late) {
    audit(tool, args_summary, "deny-path", std::nullopt, false);
    co_return ToolOutcome{refusal_of(*late), true};
  }
  if (!called.ok()) {
    // The decision stays as it was, for example "auto", and only the ok flag records the failure.
    // No server is named because the failed call returned no reply to take one from.
    audit(tool, args_summary, decision, std::nullopt, false);
    co_return std::move(called).take_error();
  }
  const mcp_multi::ToolCallReply& reply = called.value();
  // A reply that carries a result counts as success; its error field is read only when there is no
  // result. An error with code -32601 and message "x" becomes "Tool error -32601: x".
  if (!reply.response.result) {
    audit(tool, args_summary, decision, reply.server, false);
    if (reply.response.error) {
      co_return core::err("Tool error " + std::to_string(reply.response.error->code) + ": " +
                          reply.response.error->message);
    }
    co_return core::err("No result from tool execution");
  }
  const std::string output = result_output(*reply.response.result);
  audit(tool, args_summary, decision, reply.server, true);
  // Last use of args, so they can be moved. Failed and refused calls return earlier and leave no
  // step.
  if (steps) steps->push(recorded_step(tool, std::move(args)));
  co_return ToolOutcome{format_tool_response(tool, output)};
}
#pragma GCC diagnostic pop

}  // namespace internal

RunSecurity RunSecurity::from(const settings::InForce& in_force) {
  RunSecurity out(in_force.settings.security);
  // Both conditions are needed: if settings were read earlier in this process, a file that is
  // unreadable now does not block calls.
  if (in_force.nothing_read && in_force.unreadable) {
    out.refusal = "Denied: tool calls are refused because " + *in_force.unreadable +
                  ", so the security settings are unknown.";
  }
  return out;
}

asio::awaitable<core::Result<ToolOutcome>> run_tool_with_policy(
    std::string tool, core::Json args, const RunSecurity& run_security, ApprovalRegistry& approvals,
    core::EventSink* events, mcp_multi::McpManager& mcp, std::shared_ptr<StepLog> steps,
    bool interactive) {
  // Made before args can be moved away, since the audit rows on all the paths below need it.
  std::string summary = internal::summarize_args(args);
  // Comes first because the path gate and the policy both read settings that are unknown in this
  // state.
  if (run_security.refusal) {
    audit(tool, summary, "deny", std::nullopt, false);
    co_return ToolOutcome{*run_security.refusal, true};
  }
  const settings::SecuritySettings& security = run_security.settings;

  // Placed before the policy, so a tool set to Auto is still refused for a forbidden path and the
  // user is not asked to approve a call that cannot run.
  if (auto refused = internal::judge_paths(tool, args, security)) {
    audit(tool, summary, "deny-path", std::nullopt, false);
    co_return ToolOutcome{internal::refusal_of(*refused), true};
  }

  switch (security::resolve_policy(tool, security)) {
    case security::Policy::Deny:
      audit(tool, summary, "deny", std::nullopt, false);
      co_return ToolOutcome{internal::deny_refusal(tool), true};
    case security::Policy::Auto:
      // The settings are passed by pointer into the caller's RunSecurity, which must therefore
      // outlive this await.
      co_return co_await internal::dispatch_tool(std::move(tool), std::move(args),
                                                 std::move(summary), "auto", std::move(steps), mcp,
                                                 &security);
    case security::Policy::Ask:
      break;
  }

  if (!interactive) {
    audit(tool, summary, "ask-rejected", std::nullopt, false);
    co_return ToolOutcome{internal::unattended_refusal(tool), true};
  }

  // Registered before the event is sent, so even an immediate answer finds the id, and the channel
  // holds it until the wait begins. The reply is bound to this coroutine's executor, as
  // wait_for_reply requires.
  ApprovalRegistry::Pending pending = approvals.add(co_await asio::this_coro::executor);
  if (events != nullptr)
    events->emit(kApprovalRequestEvent, approval_request(pending.id, tool, args));
  const std::optional<bool> answer =
      co_await internal::wait_for_reply(*pending.reply, internal::kApprovalTimeout);
  // After a timeout the entry is still pending; removing it makes a late answer an unknown id.
  // After an answer this does nothing.
  approvals.remove(pending.id);

  // Only an explicit yes dispatches; a no, a timeout and a closed channel all become false.
  if (answer.value_or(false)) {
    co_return co_await internal::dispatch_tool(std::move(tool), std::move(args), std::move(summary),
                                               "ask-approved", std::move(steps), mcp, &security);
  }
  audit(tool, summary, "ask-rejected", std::nullopt, false);
  co_return ToolOutcome{internal::rejected_refusal(tool), true};
}

// Drops the refusal flag, so a caller sees a refusal and a tool's answer alike as plain text; use
// run_tool_with_policy where the difference matters.
asio::awaitable<core::Result<std::string>> execute_tool_with_policy(
    std::string tool, core::Json args, const RunSecurity& security, ApprovalRegistry& approvals,
    core::EventSink* events, mcp_multi::McpManager& mcp, std::shared_ptr<StepLog> steps,
    bool interactive) {
  QK_CO_ASSIGN_OR_RETURN(
      ToolOutcome outcome,
      co_await run_tool_with_policy(std::move(tool), std::move(args), security, approvals, events,
                                    mcp, std::move(steps), interactive));
  co_return std::move(outcome.text);
}

}  // namespace agent
