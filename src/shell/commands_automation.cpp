// Workflow and trigger commands. The workflow commands are tasks (their file
// work and replays run on the runtime's workers); the trigger commands run
// inline and wake the engine after every successful change.
#include "agent/agent.h"
#include "db/db.h"
#include "settings/settings.h"
#include "shell/commands.h"
#include "triggers/triggers.h"
#include "workflows/workflows.h"

namespace shell {

void register_automation_commands(CommandTable& table, const Services& services) {
  // The workflow is taken as any JSON value, so its shape is not checked here; the outcome of the
  // save is the reply.
  table.add_task("save_workflow", [](Call c) -> asio::awaitable<Answer> {
    QK_CO_ASSIGN_OR_RETURN(auto workflow, c.args.any("workflow"));
    co_return answer(workflows::save_workflow(workflow));
  });
  table.add_task("load_workflows", [](Call) -> asio::awaitable<Answer> {
    co_return answer(workflows::load_workflows());
  });
  table.add_task("delete_workflow", [](Call c) -> asio::awaitable<Answer> {
    QK_CO_ASSIGN_OR_RETURN(auto id, c.args.text("id"));
    co_return answer(workflows::delete_workflow(id));
  });
  // The settings are loaded once per replay: a change made during a replay first counts for the
  // next one, and every tool of one replay is held to the same policy.
  table.add_task(
      "execute_workflow", [svc = agent_services(services)](Call c) -> asio::awaitable<Answer> {
        QK_CO_ASSIGN_OR_RETURN(auto workflow, c.args.any("workflow"));
        const agent::RunSecurity security = agent::RunSecurity::from(settings::load_in_force());
        // A replay asks for approvals like an interactive run, and
        // records no steps.
        workflows::ToolRunner run = [&security, &svc](std::string tool, core::Json params) {
          return agent::run_tool_with_policy(std::move(tool), std::move(params), security,
                                             *svc.approvals, svc.events.get(), *svc.mcp, nullptr,
                                             /*interactive=*/true);
        };
        co_return answer(co_await workflows::execute_workflow(std::move(workflow), std::move(run)));
      });

  table.add_inline("list_triggers",
                   [](const Call&) -> Answer { return answer(triggers::list_triggers()); });
  // The order matters: the trigger is read, then stored, and only then is the engine told to
  // reload, so a failure at either step returns early and leaves the engine alone. Without an
  // engine the change is still stored.
  table.add_inline("create_trigger", [engine = services.engine](const Call& c) -> Answer {
    QK_ASSIGN_OR_RETURN(auto trigger, c.args.record("trigger", triggers::read_trigger));
    QK_RETURN_IF_ERROR(triggers::create_trigger(trigger));
    if (engine) engine->reload();
    return OrderedJson(nullptr);
  });
  // Follows create_trigger: a failed delete returns its error before any reload.
  table.add_inline("delete_trigger", [engine = services.engine](const Call& c) -> Answer {
    QK_ASSIGN_OR_RETURN(auto id, c.args.text("id"));
    QK_RETURN_IF_ERROR(triggers::delete_trigger(id));
    if (engine) engine->reload();
    return OrderedJson(nullptr);
  });
  // Both arguments are checked before the store is changed, so a bad "enabled" value cannot leave
  // a half-made change.
  table.add_inline("set_trigger_enabled", [engine = services.engine](const Call& c) -> Answer {
    QK_ASSIGN_OR_RETURN(auto id, c.args.text("id"));
    QK_ASSIGN_OR_RETURN(const bool enabled, c.args.boolean("enabled"));
    QK_RETURN_IF_ERROR(triggers::set_trigger_enabled(id, enabled));
    if (engine) engine->reload();
    return OrderedJson(nullptr);
  });
}

}  // namespace shell
