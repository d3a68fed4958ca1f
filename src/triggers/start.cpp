// The product's engine: the store, the inotify watcher, and runs through the
// agent engine's policy gate.
#include "agent/agent.h"
#include "core/runtime.h"
#include "logging/logging.h"
#include "triggers/internal/run.h"
#include "triggers/internal/run_gate.h"
#include "triggers/triggers.h"

namespace triggers {

internal::RunDeps product_run_deps(std::shared_ptr<core::EventSink> events,
                                   std::shared_ptr<mcp_multi::McpManager> mcp,
                                   std::shared_ptr<agent::ApprovalRegistry> approvals) {
  internal::RunDeps deps;
  deps.unattended_tools = [events, mcp, approvals](agent::RunSecurity security) {
    // The runner owns the run's settings; the calls it starts borrow them.
    return workflows::ToolRunner([security = std::move(security), events, mcp, approvals](
                                     std::string tool, core::Json params) {
      return agent::run_tool_with_policy(std::move(tool), std::move(params), security, *approvals,
                                         events.get(), *mcp, nullptr,
                                         /*interactive=*/false);
    });
  };
  deps.prompt_run = [events, mcp, approvals](std::string prompt) {
    return agent::run_prompt_unattended(
        std::move(prompt), agent::AgentServices{mcp, nullptr, approvals, nullptr, events});
  };
  deps.events = std::move(events);
  return deps;
}

std::shared_ptr<TriggerEngine> TriggerEngine::start(
    asio::any_io_executor runtime, std::shared_ptr<core::EventSink> events,
    std::shared_ptr<mcp_multi::McpManager> mcp,
    std::shared_ptr<agent::ApprovalRegistry> approvals) {
  internal::RunDeps run = product_run_deps(std::move(events), std::move(mcp), std::move(approvals));
  // spawn_run: each firing admitted by the gate is a task of its own; nothing
  // waits for it. A firing the gate refuses is skipped, logged once per trigger.
  auto fire = [runtime, run = std::move(run), gate = internal::RunGate()](Trigger t) mutable {
    auto admitted = gate.enter(t.id);
    if (!admitted.pass) {
      if (admitted.first_refusal)
        logging::write_line("WARN", internal::skipped_line(t, admitted.refusal));
      return;
    }
    core::spawn_detached(runtime,
                         internal::run_admitted(run, std::move(t), std::move(*admitted.pass)));
  };
  return start_with(runtime, product_deps(std::move(fire)));
}

}  // namespace triggers
