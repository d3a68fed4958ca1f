// Agent engine commands: prompts, approvals, the session and the system
// prompt template.
#include "agent/agent.h"
#include "llm/llm.h"
#include "shell/commands.h"

namespace shell {

// Picks out the members of Services that a run needs. The agent commands and execute_workflow each
// keep their own view, built at registration.
agent::AgentServices agent_services(const Services& services) {
  return agent::AgentServices{services.mcp, services.sessions, services.approvals,
                              services.last_run, services.events};
}

void register_agent_commands(CommandTable& table, const Services& services) {
  // The captured services are read through the closure, not the coroutine frame, so the table must
  // keep the closure alive until the task ends. The Call is taken by value for the same reason:
  // the frame then owns it across the await.
  table.add_task("send_prompt",
                 [run = agent_services(services)](Call c) -> asio::awaitable<Answer> {
                   QK_CO_ASSIGN_OR_RETURN(auto prompt, c.args.text("prompt"));
                   co_return answer(co_await agent::send_prompt(std::move(prompt), c.window, run));
                 });
  // Both arguments are read before the approval is touched, so a malformed call leaves it
  // unanswered. The reply is null whatever respond does with the id.
  table.add_inline("respond_approval", [approvals = services.approvals](const Call& c) -> Answer {
    QK_ASSIGN_OR_RETURN(auto request_id, c.args.text("requestId"));
    QK_ASSIGN_OR_RETURN(const bool approved, c.args.boolean("approved"));
    approvals->respond(request_id, approved);
    return OrderedJson(nullptr);
  });
  // Gives the steps held for the calling window, as an empty array when there are none.
  table.add_inline("get_recorded_steps", [last_run = services.last_run](const Call& c) -> Answer {
    OrderedJson steps = OrderedJson::array();
    for (const auto& step : last_run->get(c.window)) steps.push_back(core::ordered(step));
    return steps;
  });
  // Clears the calling window's session only.
  table.add_task("reset_session",
                 [sessions = services.sessions](Call c) -> asio::awaitable<Answer> {
                   sessions->clear(c.window);
                   co_return OrderedJson(nullptr);
                 });
  table.add_task("get_system_prompt", [](Call) -> asio::awaitable<Answer> {
    co_return OrderedJson(llm::load_system_prompt_template());
  });
  table.add_task("save_system_prompt", [](Call c) -> asio::awaitable<Answer> {
    QK_CO_ASSIGN_OR_RETURN(auto prompt, c.args.text("prompt"));
    co_return answer(llm::save_system_prompt(prompt));
  });
}

}  // namespace shell
