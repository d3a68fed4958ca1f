// The two ways a prompt runs the agent loop, with everything prepared anew
// for each run (tools, settings, provider, template, price):
// - send_prompt: interactive, for a window; steps are sent as "agent-step"
//   events, approvals are asked, and a run that ends with an answer is
//   stored (run record, session turn, the window's recorded steps);
// - run_prompt_unattended: for trigger runs; no history, no events, "ask"
//   tools refused, nothing stored but the audit rows.
// Coroutines for the async runtime; the shared objects are kept alive by
// the run.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <string>

#include "agent/approvals.h"
#include "agent/executor.h"
#include "agent/stores.h"
#include "core/result.h"
#include "mcp_multi/mcp_multi.h"

namespace agent {

// One step of an interactive run; payload: the step as llm::to_json writes it.
inline constexpr std::string_view kAgentStepEvent = "agent-step";

struct AgentServices {
  std::shared_ptr<mcp_multi::McpManager> mcp;
  std::shared_ptr<SessionStore> sessions;  // send_prompt only
  std::shared_ptr<ApprovalRegistry> approvals;
  std::shared_ptr<LastRunStore> last_run;  // send_prompt only
  Emitter emit;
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
