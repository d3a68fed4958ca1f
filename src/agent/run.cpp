/*
 * Runs a prompt through llm::run_agent, either for a window or unattended. Both ways start with
 * prepare, which gathers tools, settings, provider and budgets and ends the run early on an error.
 * Each then passes run_agent a tool runner that sends every call through execute_tool_with_policy.
 * send_prompt also adds the session's history, reports steps as events and, once there is an
 * answer, stores the run, the turn and the recorded calls.
 */
#include "agent/agent.h"
#include "db/db.h"
#include "llm/llm.h"
#include "logging/logging.h"
#include "settings/settings.h"

namespace agent {
namespace asio = boost::asio;
namespace {

struct Prepared {
  settings::AppSettings settings;
  std::unique_ptr<llm::LlmProvider> provider;
  llm::AgentRequest request;
};

// The values every run needs, in the order a run fetches them.
asio::awaitable<core::Result<Prepared>> prepare(mcp_multi::McpManager& mcp, std::string prompt) {
  QK_CO_ASSIGN_OR_RETURN(core::Json catalog, co_await mcp.list_all_tools());
  Prepared p;
  const settings::InForce in_force = settings::load_in_force();
  // The defaults would pick a provider and a policy the user may not have chosen.
  if (in_force.nothing_read && in_force.unreadable) {
    co_return core::err(*in_force.unreadable + "; no prompt is sent until it reads");
  }
  p.settings = in_force.settings;
  QK_CO_ASSIGN_OR_RETURN(p.provider, llm::build_provider(p.settings, llm::stored_keys()));
  p.request.prompt_template = llm::load_system_prompt_template();
  // flatten_tools reads the catalog, so it must come before the move on the next line.
  p.request.tools = llm::flatten_tools(catalog);
  p.request.catalog = std::move(catalog);
  p.request.prompt = std::move(prompt);
  p.request.price = llm::input_price_per_mtok(p.settings.provider, p.settings.model);
  p.request.cost_budget = p.settings.max_cost_usd_per_session;
  // A setting of 0 selects the default budget; it means neither "no steps" nor "no limit".
  p.request.step_budget = p.settings.max_steps_per_session == 0
                              ? settings::kDefaultMaxStepsPerSession
                              : p.settings.max_steps_per_session;
  co_return p;
}

}  // namespace

asio::awaitable<core::Result<std::string>> send_prompt(std::string prompt, std::string session_key,
                                                       AgentServices services) {
  // The prompt is copied here, not moved, because it is needed again after the run for the record
  // and the session turn.
  QK_CO_ASSIGN_OR_RETURN(Prepared p, co_await prepare(*services.mcp, prompt));
  // Read before this turn is appended, so the current prompt reaches the request only through
  // `prompt`.
  p.request.history = services.sessions->history(session_key);
  auto steps = std::make_shared<StepLog>();

  const RunSecurity security(p.settings.security);
  // `security` and `services` are captured by reference. They live in this coroutine's frame,
  // which lasts until run_agent has been awaited; the runner must not be kept beyond that.
  llm::ToolRunner runner = [&security, &services, steps](std::string tool, core::Json args) {
    return execute_tool_with_policy(std::move(tool), std::move(args), security, *services.approvals,
                                    services.events.get(), *services.mcp, steps,
                                    /*interactive=*/true);
  };
  llm::StepObserver observer = [&services](const llm::AgentStep& step) {
    if (services.events) services.events->emit(kAgentStepEvent, llm::to_json(step));
  };
  // Only the provider and the request are moved out of `p`; its settings are still read below when
  // the run is saved.
  auto answer = co_await llm::run_agent(std::move(p.provider), std::move(p.request),
                                        std::move(runner), std::move(observer));
  if (!answer.ok()) co_return answer;

  std::vector<core::Json> recorded = steps->steps();
  core::Json list = core::Json::array();
  // Copies each step, because `recorded` itself is moved into last_run at the end.
  for (const auto& s : recorded) list.push_back(s);
  std::string steps_json = core::dump_compact(list);
  if (steps_json.empty()) steps_json = "[]";
  // The answer stands even when it cannot be stored; the record goes to the
  // log whole.
  if (auto saved =
          db::save_run(prompt, answer.value(), steps_json, p.settings.provider, p.settings.model);
      !saved.ok()) {
    logging::write_line(
        "WARN", db::unstored_run_json(prompt, answer.value(), steps_json, p.settings.provider,
                                      p.settings.model, saved.error()));
  }
  services.sessions->append_turn(session_key, prompt, answer.value());
  services.last_run->set(session_key, std::move(recorded));
  co_return answer;
}

asio::awaitable<core::Result<std::string>> run_prompt_unattended(std::string prompt,
                                                                 AgentServices services) {
  QK_CO_ASSIGN_OR_RETURN(Prepared p, co_await prepare(*services.mcp, std::move(prompt)));
  const RunSecurity security(p.settings.security);
  // Passing no step log and interactive=false is what sets this runner apart from send_prompt's:
  // calls are not recorded, and the policy knows that no user is there to ask.
  llm::ToolRunner runner = [&security, &services](std::string tool, core::Json args) {
    return execute_tool_with_policy(std::move(tool), std::move(args), security, *services.approvals,
                                    services.events.get(), *services.mcp, nullptr,
                                    /*interactive=*/false);
  };
  co_return co_await llm::run_agent(std::move(p.provider), std::move(p.request), std::move(runner),
                                    [](const llm::AgentStep&) {});
}

}  // namespace agent
