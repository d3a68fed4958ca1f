// Workflow and trigger commands. The workflow commands are tasks (their file
// work runs on the runtime's workers); the trigger commands run inline.
#include "shell/commands.h"
#include "workflows/workflows.h"

namespace shell {

void register_automation_commands(CommandTable& table, const Services&) {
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
}

}  // namespace shell
