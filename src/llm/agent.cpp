/*
 * Drives a language model through a tool-using conversation until it answers in text or a budget
 * runs out. run_agent keeps the whole message list, sends it with each chat step, runs the tools
 * the model asks for and appends their results for the next step. Each stage is reported to the
 * observer before the loop goes on. A budget stop is returned as ordinary text, while a provider
 * failure is returned as an error.
 */
#include <cstdio>

#include "llm/llm.h"

namespace llm {
namespace asio = boost::asio;
namespace {

// ---- the provider message records, as this loop builds and measures them ----

std::size_t message_bytes(const ProviderMessage& m) {
  return std::visit(
      [](const auto& v) -> std::size_t {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, SystemMessage> || std::is_same_v<T, UserMessage>) {
          return v.text.size();
        } else if constexpr (std::is_same_v<T, AssistantMessage>) {
          std::size_t n = v.content ? v.content->size() : 0;
          for (const auto& call : v.tool_calls) n += call.name.size() + call.arguments.size();
          return n;
        } else {
          // Takes the remaining record kinds, tool results among them; a new kind without a
          // `content` string fails to compile here.
          return v.content.size();
        }
      },
      m);
}

}  // namespace

core::OrderedJson to_json(const AgentStep& s) {
  core::OrderedJson j = core::OrderedJson::object();
  j["step"] = s.step;
  j["kind"] = s.kind;
  // Left out, not written as null, for the "final" and "budget" steps, which have no tool.
  if (s.tool) j["tool"] = *s.tool;
  j["summary"] = s.summary;
  return j;
}

namespace {

std::string step_budget_message(std::uint32_t budget) {
  return "Reached the step budget (" + std::to_string(budget) +
         ") for this task — stopped to avoid runaway cost. Raise it in Settings.";
}

std::string cost_budget_message(double budget) {
  char amount[64];
  // Two decimals, so 2.5 reads "2.50"; snprintf cuts a longer number to fit the buffer.
  std::snprintf(amount, sizeof amount, "%.2f", budget);
  return "Reached the cost budget (~$" + std::string(amount) +
         ") for this task — stopped to avoid runaway cost. Raise it in Settings.";
}

}  // namespace

std::uint32_t estimate_tokens(const std::vector<ProviderMessage>& messages) {
  std::size_t bytes = 0;
  for (const auto& m : messages) bytes += message_bytes(m);
  // Counts four bytes as one token. Dividing the sum, not each message, keeps short ones from
  // vanishing: three messages of 3 bytes give 9 / 4 = 2, not 0.
  return static_cast<std::uint32_t>(bytes / 4);
}

asio::awaitable<core::Result<std::string>> run_agent(std::unique_ptr<LlmProvider> provider,
                                                     AgentRequest request, ToolRunner run_tool,
                                                     StepObserver observe) {
  const std::string tool_context = generate_tool_context(request.catalog);
  std::vector<ProviderMessage> messages;
  messages.reserve(request.history.size() + 2);
  messages.push_back(SystemMessage{build_system_prompt(request.prompt_template, tool_context)});
  for (auto& h : request.history) messages.push_back(to_provider_message(std::move(h)));
  messages.push_back(UserMessage{std::move(request.prompt)});

  double cost = 0;
  for (std::uint32_t step = 1; step <= request.step_budget; ++step) {
    if (request.price) {
      // The price is per million tokens, and the full conversation is charged again at each step
      // because it is sent again. At 400000 bytes and a price of 3 a step adds 0.30. Without a
      // price the cost stays 0 and the cost budget cannot trigger.
      cost += static_cast<double>(estimate_tokens(messages)) / 1'000'000.0 * *request.price;
    }
    auto answer = co_await provider->chat_step(messages, request.tools);
    if (!answer.ok()) co_return std::move(answer).take_error();
    ChatStepResult result = std::move(answer).value();

    if (result.tool_calls.empty()) {
      std::string text = result.text.value_or("");
      observe(AgentStep{step, "final", std::nullopt, text});
      co_return text;
    }

    // Goes in before the results, so that each ToolMessage follows the call whose id it carries.
    messages.push_back(AssistantMessage{result.text, result.tool_calls});
    for (const auto& call : result.tool_calls) {
      // The strict reader bounds nesting, so no model output can exhaust the stack.
      auto parsed = core::parse_json(call.arguments);
      // Arguments that do not parse become an empty object; the tool still runs and can report
      // what it lacks.
      core::Json args = parsed.ok() ? parsed->to_json() : core::Json::object();
      observe(AgentStep{step, "tool_call", call.name, core::dump_compact(args)});
      auto ran = co_await run_tool(call.name, std::move(args));
      // A failed tool does not end the run: the model gets the error as the result and can react
      // to it.
      std::string output = ran.ok() ? std::move(ran).value() : "Error: " + ran.error();
      observe(AgentStep{step, "tool_result", call.name, summarize(output)});
      messages.push_back(ToolMessage{call.id, std::move(output)});
    }

    // Checked after the tools have run, so the step's calls are complete. A budget of 0 or less
    // means no limit, and if both budgets are reached in one step, this message is the one
    // returned.
    if (request.cost_budget > 0 && cost >= request.cost_budget) {
      std::string text = cost_budget_message(request.cost_budget);
      observe(AgentStep{step, "budget", std::nullopt, text});
      co_return text;
    }
    if (step == request.step_budget) {
      std::string text = step_budget_message(request.step_budget);
      observe(AgentStep{request.step_budget, "budget", std::nullopt, text});
      co_return text;
    }
  }
  // A budget of 0 steps runs none; the caller maps 0 to 8, so only a direct
  // caller gets here.
  co_return step_budget_message(request.step_budget);
}

}  // namespace llm
