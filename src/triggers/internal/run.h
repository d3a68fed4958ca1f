// One trigger run: a workflow replayed by id, or the trigger's text sent to
// the model unattended; then the `trigger-result` event and one line on
// standard error. Runs as a task of its own on the runtime; nothing waits
// for it, and it never asks the user anything. Not for other modules.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "agent/agent.h"
#include "core/event_sink.h"
#include "core/json.h"
#include "core/result.h"
#include "settings/settings.h"
#include "triggers/internal/run_gate.h"
#include "triggers/triggers.h"
#include "workflows/workflows.h"

namespace triggers::internal {

// What a run needs from the agent engine and the shell.
struct RunDeps {
  // The unattended policy gate for one run with these security settings:
  // an "ask" decision is refused, never asked.
  std::function<workflows::ToolRunner(agent::RunSecurity)> unattended_tools;
  // An unattended agent run of `prompt`: the final text or budget text, or
  // the error text that ended it.
  std::function<asio::awaitable<core::Result<std::string>>(std::string prompt)> prompt_run;
  // Where "trigger-result" goes; null: nowhere.
  std::shared_ptr<core::EventSink> events;
};

// The replay of the workflow named by the trigger's payload. Returns
// "Workflow '{}' completed ({} steps)". Errors: the folder's, the refusal of a
// payload that is not a plain file name, "Failed to read workflow '{}': {}",
// "Invalid workflow: {}", "Invalid workflow format", "Step missing action",
// and a step's error text unchanged.
asio::awaitable<core::Result<std::string>> run_workflow_trigger(const RunDeps& deps,
                                                                const Trigger& t);

// The whole run: kind "workflow" (exactly) replays, any other kind is a
// prompt run; then emits `trigger-result` and reports the outcome on
// standard error.
asio::awaitable<void> run_trigger(RunDeps deps, Trigger t);
// run_trigger, holding `pass` until the run has ended.
asio::awaitable<void> run_admitted(RunDeps deps, Trigger t, RunGate::Pass pass);
// The log line of a skipped firing: "Trigger '{name}' ({id}) skipped: {why}",
// naming the rule that refused it.
std::string skipped_line(const Trigger& t, RunGate::Refusal why);

}  // namespace triggers::internal
