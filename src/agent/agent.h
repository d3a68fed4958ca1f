// The agent engine: a prompt run through the agent loop (send_prompt for a
// window, run_prompt_unattended for trigger runs), each tool call under the
// security policy with the user's approval where it asks for one, the text
// the model reads back, and the in-memory stores of sessions and steps.
// Threads: the runs and tool calls are coroutines for the async runtime (any
// worker); the registry and the stores may be used from any thread, and no
// lock here is held across a wait.
#pragma once

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/system/error_code.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/event_sink.h"
#include "core/json.h"
#include "core/result.h"
#include "llm/llm.h"
#include "mcp_multi/mcp_multi.h"
#include "settings/settings.h"
#include "workflows/workflows.h"

namespace agent {

namespace asio = boost::asio;

// ---- the stores ----------------------------------------------------------------

// The conversation history per window (SessionStore), the tool calls of one
// run (StepLog) and the last run's calls per window (LastRunStore). Any thread; each store's lock
// is held for one copy, append or removal only, never across a wait.

// One remembered message of a session: role "user" or "assistant".
using ChatMessage = llm::ChatMessage;

// {"action": tool name, "params": the call's arguments}.
core::Json recorded_step(std::string action, core::Json params);

// The recorded steps of one interactive run, filled by dispatch_tool with
// each successful call, in call order. Shared (shared_ptr) between the run
// and its tool calls.
class StepLog {
 public:
  void push(core::Json step);
  std::vector<core::Json> steps() const;  // a copy

 private:
  mutable std::mutex mutex_;
  std::vector<core::Json> steps_;
};

// Per session key (the window label): the last 20 messages, oldest first.
class SessionStore {
 public:
  static constexpr std::size_t kMaxMessages = 20;

  void append_turn(const std::string& key, std::string user, std::string assistant);
  std::vector<ChatMessage> history(const std::string& key) const;  // empty for an unknown key
  void clear(const std::string& key);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<ChatMessage>> sessions_;
};

// Per session key: the recorded steps of the last interactive run that
// ended with an answer.
class LastRunStore {
 public:
  void set(const std::string& key, std::vector<core::Json> steps);
  std::vector<core::Json> get(const std::string& key) const;  // empty for an unknown key

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<core::Json>> runs_;
};

// ---- approvals -------------------------------------------------------------------

// A pending approval is a tool call waiting for the user's yes or no. The
// registry is shared by every run and command; any thread. Its lock is held
// for one insert or removal only; the waiting run awaits its own one-shot
// channel, so an answer from the main thread never waits behind the run.

// Carries one boolean, from the thread that answers to the waiting run.
using ApprovalReply = asio::experimental::concurrent_channel<void(boost::system::error_code, bool)>;

class ApprovalRegistry {
 public:
  struct Pending {
    std::string id;                        // "appr-{n}", n from 1, never reused
    std::shared_ptr<ApprovalReply> reply;  // the receiving end; bound to `executor`
  };

  // A new pending approval whose reply is delivered on `executor` (the
  // waiting run's).
  Pending add(const asio::any_io_executor& executor);
  // Forgets the approval if it is still pending.
  void remove(const std::string& id);
  // respond_approval: answers and forgets a pending approval; an unknown or
  // already answered id changes nothing.
  void respond(const std::string& id, bool approved);
  // Nobody is left to answer (the host's input has ended): every pending
  // approval is answered as not approved, and so is every later one, at once.
  void refuse_all();

 private:
  std::atomic<std::uint64_t> next_{1};
  std::mutex mutex_;
  bool refusing_ = false;  // guarded by mutex_
  std::map<std::string, std::shared_ptr<ApprovalReply>> pending_;
};

// ---- tool calls under the policy ----------------------------------------------------

// Running one tool call under the security policy: the path gate, the
// policy, the user's approval in an interactive run, the audit rows, and the
// dispatch to the native Wi-Fi tool or the MCP server that offers the tool.
// Coroutines for the async runtime (any worker); no lock is held across a
// wait, and the wait for an approval waits on this call's own channel.

// A tool call waits for the user's decision; payload {args, id, risk, tool},
// and for a file tool `paths`, the places its gate judged.
inline constexpr std::string_view kApprovalRequestEvent = "approval-request";

// The "approval-request" payload for a call of `tool` with `args` waiting as
// `id`: {args, id, paths (file tools only: what the path gate judges), risk,
// tool}, keys in name order. Touches no file.
core::OrderedJson approval_request(const std::string& id, const std::string& tool,
                                   const core::Json& args);

// What one call under the policy gave: the text for the model, and whether
// it is a refusal (the tool did not run). The record workflow replays read.
using ToolOutcome = workflows::StepResult;

// The security settings a call goes by. When settings.json could not be read
// and nothing was read before in this process, `refusal` is set and every
// call is refused with it: the defaults would relax what the user set.
struct RunSecurity {
  RunSecurity(settings::SecuritySettings s = {}) : settings(std::move(s)) {}
  // The in-force settings' security, with the refusal when nothing was read.
  static RunSecurity from(const settings::InForce& in_force);
  settings::SecuritySettings settings;
  std::optional<std::string> refusal;
};

// Runs `tool` with `args` as the policy allows:
// - `security.refusal` set: refused with that text (audit "deny");
// - a file tool (security::is_path_gated) with a relative path, a control
//   character in a path, a path any reading of which lies outside the
//   allowed locations, or, for a writing tool, one of quillARK's own files
//   (settings, store, MCP configuration, `.env`, system prompt, installed
//   program) is refused (audit "deny-path"), whatever the policy; path
//   keys and path-like texts count as paths, plain words as names in the
//   servers' working folder (security::refused_path); the paths are
//   judged again right before the call is sent to its server (after any
//   wait for approval or for the server), and refused then too;
// - Deny: refused (audit "deny");
// - Auto: dispatched with decision "auto";
// - Ask, `interactive` false: refused (audit "ask-rejected"), no event;
// - Ask, `interactive` true: emits "approval-request" {args, id, paths, risk,
//   tool}, `paths` (file tools only) the places the gate judged,
//   and waits up to 120 s for respond_approval; approved: dispatched with
//   "ask-approved"; rejected, closed or timed out: refused ("ask-rejected").
// Result: the formatted tool result or a refusal text. Error: only the
// dispatch's error texts (the tool failed to run). `security` is the run's
// own copy; `approvals`, `events` (null: no event is sent) and `mcp` must
// outlive the call; `steps` is the run's StepLog or null.
boost::asio::awaitable<core::Result<ToolOutcome>> run_tool_with_policy(
    std::string tool, core::Json args, const RunSecurity& security, ApprovalRegistry& approvals,
    core::EventSink* events, mcp_multi::McpManager& mcp, std::shared_ptr<StepLog> steps,
    bool interactive);
// The same, with the text alone.
boost::asio::awaitable<core::Result<std::string>> execute_tool_with_policy(
    std::string tool, core::Json args, const RunSecurity& security, ApprovalRegistry& approvals,
    core::EventSink* events, mcp_multi::McpManager& mcp, std::shared_ptr<StepLog> steps,
    bool interactive);

// ---- runs ------------------------------------------------------------------------------

// The two ways a prompt runs the agent loop, with everything prepared anew
// for each run (tools, settings, provider, template, price):
// - send_prompt: interactive, for a window; steps are sent as "agent-step"
//   events, approvals are asked, and a run that ends with an answer is
//   stored (run record, session turn, the window's recorded steps);
// - run_prompt_unattended: for trigger runs; no history, no events, "ask"
//   tools refused, nothing stored but the audit rows.
// Coroutines for the async runtime; the shared objects are kept alive by
// the run.

// One step of an interactive run; payload: the step as llm::to_json writes it.
inline constexpr std::string_view kAgentStepEvent = "agent-step";

struct AgentServices {
  std::shared_ptr<mcp_multi::McpManager> mcp;
  std::shared_ptr<SessionStore> sessions;  // send_prompt only
  std::shared_ptr<ApprovalRegistry> approvals;
  std::shared_ptr<LastRunStore> last_run;   // send_prompt only
  std::shared_ptr<core::EventSink> events;  // null: no event is sent
};

// The answer text (final or budget message). Errors: the tool listing's,
// build_provider's (e.g. "No OpenAI API key configured. Add one in
// Settings → Provider.") or the provider's text; a failed run stores nothing.
boost::asio::awaitable<core::Result<std::string>> send_prompt(std::string prompt,
                                                              std::string session_key,
                                                              AgentServices services);

// The same loop unattended, with `prompt` as the only user message.
boost::asio::awaitable<core::Result<std::string>> run_prompt_unattended(std::string prompt,
                                                                        AgentServices services);

}  // namespace agent
