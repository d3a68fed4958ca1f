// The product's engine: the store, the inotify watcher, and runs through the
// agent engine's policy gate.
#include "agent/agent.h"
#include "core/runtime.h"
#include "triggers/internal/run.h"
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
  // spawn_run: each firing is a task of its own; nothing waits for it.
  auto fire = [runtime, run = std::move(run)](Trigger t) {
    core::spawn_detached(runtime, internal::run_trigger(run, std::move(t)));
  };
  return start_with(runtime, product_deps(std::move(fire)));
}

}  // namespace triggers
