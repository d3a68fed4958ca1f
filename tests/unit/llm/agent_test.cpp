/*
 * Drives llm::run_agent with canned model replies and fake tools, then checks the answer, the
 * reported steps and the messages sent to the model. run() wraps a ScriptedProvider, a tool
 * function and a step observer around one agent run, plays it to its end on a local io_context and
 * returns an Outcome. Tests script the replies with calls() and final_text(), start from the
 * request that basic() builds, and compare the Outcome with exact values. Two further tests call
 * the token estimate and the step JSON directly.
 */
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <deque>

#include "llm/llm.h"

namespace {

namespace asio = boost::asio;
using llm::AgentStep;
using llm::ChatStepResult;
using llm::ToolCall;

// Answers each step with the next scripted result and keeps what it saw.
class ScriptedProvider : public llm::LlmProvider {
 public:
  explicit ScriptedProvider(std::deque<core::Result<ChatStepResult>> script)
      : script_(std::move(script)) {}
  asio::awaitable<core::Result<ChatStepResult>> chat_step(
      const std::vector<llm::ProviderMessage>& messages, const core::Json& tools) const override {
    // chat_step is const, so the record sits behind a pointer whose target stays writable, and
    // script_ is mutable. Copying the messages keeps the list as it stood at this step.
    seen->push_back(messages);
    tools_seen->push_back(tools);
    // A call beyond the script yields an ordinary error, so a loop that runs on too long shows up
    // as a failed answer instead of calling front() on an empty deque, which is undefined.
    if (script_.empty()) co_return core::err("script exhausted");
    // The result has to be moved out before pop_front destroys the element it lives in.
    auto next = std::move(script_.front());
    script_.pop_front();
    co_return next;
  }
  std::shared_ptr<std::vector<std::vector<llm::ProviderMessage>>> seen =
      std::make_shared<std::vector<std::vector<llm::ProviderMessage>>>();
  std::shared_ptr<std::vector<core::Json>> tools_seen = std::make_shared<std::vector<core::Json>>();

 private:
  mutable std::deque<core::Result<ChatStepResult>> script_;
};

ChatStepResult calls(std::vector<ToolCall> c, std::optional<std::string> text = std::nullopt) {
  return ChatStepResult{std::move(c), std::move(text)};
}
ChatStepResult final_text(std::optional<std::string> text) {
  return ChatStepResult{{}, std::move(text)};
}
ToolCall call(std::string id, std::string name, std::string args) {
  return ToolCall{std::move(id), std::move(name), std::move(args)};
}

struct Outcome {
  // Holds a placeholder error until run() has the real result.
  core::Result<std::string> answer = core::err("not run");
  std::vector<AgentStep> steps;
  std::vector<std::pair<std::string, core::Json>> tool_calls;
  // Shares the provider's own record, one message list per model call, so its size is also the
  // number of calls.
  std::shared_ptr<std::vector<std::vector<llm::ProviderMessage>>> seen;
};

// Plays one agent run to completion on the calling thread. The runner and observer capture locals
// of this function by reference, which works because io.run() returns only after the coroutine has
// finished, while those locals still exist.
Outcome run(
    std::deque<core::Result<ChatStepResult>> script, llm::AgentRequest request,
    std::function<core::Result<std::string>(const std::string&, const core::Json&)> tool =
        [](const std::string& name, const core::Json&) -> core::Result<std::string> {
      return "ran " + name;
    }) {
  auto provider = std::make_unique<ScriptedProvider>(std::move(script));
  Outcome out;
  // Must be taken before the provider is moved into run_agent; the shared_ptr keeps the record
  // alive whatever happens to the provider.
  out.seen = provider->seen;
  asio::io_context io;
  llm::ToolRunner runner = [&](std::string name,
                               core::Json args) -> asio::awaitable<core::Result<std::string>> {
    // Recorded before the tool answers, so calls whose tool fails are kept too.
    out.tool_calls.emplace_back(name, args);
    co_return tool(name, args);
  };
  llm::StepObserver observer = [&](const AgentStep& s) { out.steps.push_back(s); };
  auto f = asio::co_spawn(
      io,
      [&]() -> asio::awaitable<std::optional<core::Result<std::string>>> {
        co_return co_await llm::run_agent(std::move(provider), std::move(request),
                                          std::move(runner), std::move(observer));
      },
      asio::use_future);
  // Nothing in the coroutine advances until this runs; calling f.get() first would block forever.
  io.run();
  out.answer = *f.get();
  return out;
}

// Builds a request with an empty tool list. By default it has no price and a cost budget of 0, and
// either of these alone switches the cost limit off, as two cases in Budgets show.
llm::AgentRequest basic(std::uint32_t steps = 8, double cost_budget = 0,
                        std::optional<double> price = std::nullopt) {
  llm::AgentRequest r;
  r.tools = core::Json{{"tools", core::Json::array()}};
  r.catalog = core::Json::object();
  // With no tools the placeholder expands to nothing, so the system message becomes "SYS ".
  r.prompt_template = "SYS {tool_context}";
  r.prompt = "hello";
  r.step_budget = steps;
  r.cost_budget = cost_budget;
  r.price = price;
  return r;
}

// The same text is expected twice, as the answer and as the summary of the closing "budget" step.
const std::string kStepBudget1 =
    "Reached the step budget (1) for this task — stopped to avoid runaway cost. Raise it in "
    "Settings.";
const std::string kCost050 =
    "Reached the cost budget (~$0.50) for this task — stopped to avoid runaway cost. Raise it in "
    "Settings.";

// Follows one tool round and a final answer. The first request has 5 messages: system, three from
// history, and the prompt. The second has 8, adding the assistant's turn and one tool message for
// each of its two calls.
TEST(AgentLoop, StepsAndMessages) {
  llm::AgentRequest r = basic();
  // A history role other than "assistant" is sent as a user message, so the "system" entry must
  // not become a second system message.
  r.history = {{"user", "earlier"}, {"assistant", "answer"}, {"system", "odd role"}};
  auto out = run(
      {calls({call("c1", "echo", R"({"b":1,"a":"x"})"), call("c2", "fails", "{}")}, "thinking"),
       final_text("done")},
      std::move(r), [](const std::string& name, const core::Json&) -> core::Result<std::string> {
        // A failing tool does not end the run; its error goes back to the model as "Error: boom".
        if (name == "fails") return core::err("boom");
        return std::string("echo   out\n\nput");
      });
  ASSERT_TRUE(out.answer.ok());
  EXPECT_EQ(*out.answer, "done");
  // Summaries are tidied for display: arguments are printed compactly with sorted keys, and runs
  // of whitespace in a result shrink to one blank. The model still gets the raw tool output, as
  // the check on second[6] shows.
  const std::vector<AgentStep> want = {
      {1, "tool_call", "echo", R"({"a":"x","b":1})"},
      {1, "tool_result", "echo", "echo out put"},
      {1, "tool_call", "fails", "{}"},
      {1, "tool_result", "fails", "Error: boom"},
      {2, "final", std::nullopt, "done"},
  };
  EXPECT_EQ(out.steps, want);
  ASSERT_EQ(out.seen->size(), 2u);
  const auto& first = (*out.seen)[0];
  ASSERT_EQ(first.size(), 5u);
  EXPECT_EQ(std::get<llm::SystemMessage>(first[0]).text, "SYS ");
  EXPECT_EQ(std::get<llm::UserMessage>(first[1]).text, "earlier");
  EXPECT_EQ(std::get<llm::AssistantMessage>(first[2]).content, "answer");
  EXPECT_TRUE(std::get<llm::AssistantMessage>(first[2]).tool_calls.empty());
  EXPECT_EQ(std::get<llm::UserMessage>(first[3]).text, "odd role");
  EXPECT_EQ(std::get<llm::UserMessage>(first[4]).text, "hello");
  const auto& second = (*out.seen)[1];
  ASSERT_EQ(second.size(), 8u);
  const auto& assistant = std::get<llm::AssistantMessage>(second[5]);
  EXPECT_EQ(assistant.content, "thinking");
  EXPECT_EQ(assistant.tool_calls.size(), 2u);
  EXPECT_EQ(std::get<llm::ToolMessage>(second[6]).tool_call_id, "c1");
  EXPECT_EQ(std::get<llm::ToolMessage>(second[6]).content, "echo   out\n\nput");
  EXPECT_EQ(std::get<llm::ToolMessage>(second[7]).content, "Error: boom");
}

// Arguments that fail to parse, here plain words and brackets that are never closed, reach the
// tool as an empty object. The text "null" is valid JSON and is passed on as null. A final reply
// without text gives an empty answer, not an error.
TEST(AgentLoop, ArgumentsThatAreNotJson) {
  auto out = run({calls({call("a", "t", "not json"), call("b", "t", "null"),
                         call("c", "t",
                              "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["
                              "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["
                              "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[")}),
                  final_text(std::nullopt)},
                 basic());
  ASSERT_TRUE(out.answer.ok());
  EXPECT_EQ(*out.answer, "");
  ASSERT_EQ(out.tool_calls.size(), 3u);
  EXPECT_EQ(out.tool_calls[0].second, core::Json::object());
  EXPECT_TRUE(out.tool_calls[1].second.is_null());
  EXPECT_EQ(out.tool_calls[2].second, core::Json::object());
  EXPECT_EQ(out.steps[0].summary, "{}");
  // Steps alternate between call and result, so index 2 is the second call.
  EXPECT_EQ(out.steps[2].summary, "null");
  EXPECT_EQ(out.steps.back(), (AgentStep{2, "final", std::nullopt, ""}));
}

TEST(AgentLoop, Budgets) {
  const std::string big(3'999'995, 'x');  // with "SYS " and "b": 4,000,000 bytes
  auto big_request = [&](double budget) {
    llm::AgentRequest r = basic(8, budget, 2.5);
    r.prompt_template = "SYS " + big;
    r.prompt = "b";
    return r;
  };
  struct Case {
    const char* name;
    std::deque<core::Result<ChatStepResult>> script;
    llm::AgentRequest request;
    std::string answer;
    AgentStep last;
    // Shows whether the loop stopped before asking the model again, which the answer alone would
    // not prove.
    std::size_t provider_calls;
  } cases[] = {
      {"step budget 1 stops after the call",
       {calls({call("1", "t", "{}")})},
       basic(1),
       kStepBudget1,
       {1, "budget", std::nullopt, kStepBudget1},
       1},
      {"final at the last step is final",
       {calls({call("1", "t", "{}")}), final_text("ok")},
       basic(2),
       "ok",
       {2, "final", std::nullopt, "ok"},
       2},
      {"cost crossing after tool calls",
       {calls({call("1", "t", "{}")}), final_text("never")},
       big_request(2.5),
       "Reached the cost budget (~$2.50) for this task — stopped to avoid runaway cost. Raise it "
       "in Settings.",
       {1, "budget", std::nullopt,
        "Reached the cost budget (~$2.50) for this task — stopped to avoid runaway cost. Raise it "
        "in Settings."},
       1},
      {"cost just under goes on",
       {calls({call("1", "t", "{}")}), final_text("fine")},
       big_request(2.51),
       "fine",
       {2, "final", std::nullopt, "fine"},
       2},
      {"final answer never replaced by cost",
       {final_text("first")},
       big_request(0.01),
       "first",
       {1, "final", std::nullopt, "first"},
       1},
      {"cost wins over steps, message names the limit",
       {calls({call("1", "t", "{}")})},
       [&] {
         // Both limits are hit in step 1, since 2.50 exceeds 0.50 and one step is allowed. The
         // message quotes the limit of 0.50, not the estimate.
         auto r = big_request(0.5);
         r.step_budget = 1;
         return r;
       }(),
       kCost050,
       {1, "budget", std::nullopt, kCost050},
       1},
      {"no price never costs",
       {calls({call("1", "t", "{}")}), final_text("free")},
       [&] {
         auto r = big_request(0.01);
         r.price = std::nullopt;
         return r;
       }(),
       "free",
       {2, "final", std::nullopt, "free"},
       2},
      {"zero cost budget never stops",
       {calls({call("1", "t", "{}")}), final_text("unbounded")},
       big_request(0),
       "unbounded",
       {2, "final", std::nullopt, "unbounded"},
       2},
  };
  // The reference is not const because script and request are moved out of the table; a case can
  // be run only once.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = run(std::move(c.script), std::move(c.request));
    ASSERT_TRUE(out.answer.ok()) << out.answer.error();
    EXPECT_EQ(*out.answer, c.answer);
    ASSERT_FALSE(out.steps.empty());
    EXPECT_EQ(out.steps.back(), c.last);
    EXPECT_EQ(out.seen->size(), c.provider_calls);
  }
}

// Each of the two tool rounds reports a call and a result, which makes 4 steps. The provider's
// error adds no step and becomes the answer's error unchanged.
TEST(AgentLoop, ProviderErrorEndsTheRun) {
  auto out = run({calls({call("1", "a", "{}")}), calls({call("2", "b", "{}")}),
                  core::err("Ollama request failed: connection refused")},
                 basic());
  ASSERT_FALSE(out.answer.ok());
  EXPECT_EQ(out.answer.error(), "Ollama request failed: connection refused");
  ASSERT_EQ(out.steps.size(), 4u);
  EXPECT_EQ(out.steps[3].step, 2u);
  EXPECT_EQ(out.tool_calls.size(), 2u);
}

// Text, tool names and tool arguments count, ids do not. The division rounds down: 23 / 4 gives 5.
TEST(AgentLoop, TokenEstimate) {
  std::vector<llm::ProviderMessage> m = {
      llm::SystemMessage{std::string(10, 's')},
      llm::UserMessage{"uu"},
      llm::AssistantMessage{std::nullopt, {ToolCall{"a-long-id-not-counted", "nm", "{}"}}},
      llm::AssistantMessage{std::string("ccc"), {}},
      llm::ToolMessage{"id-not-counted", "tttt"},
  };
  EXPECT_EQ(llm::estimate_tokens(m), 5u);  // 10 + 2 + 4 + 3 + 4 = 23 bytes
  EXPECT_EQ(llm::estimate_tokens({llm::UserMessage{std::string(4'000'000, 'x')}}), 1'000'000u);
}

// An absent tool leaves its member out instead of writing null, and the members keep this order
// instead of being sorted.
TEST(AgentLoop, StepJson) {
  EXPECT_EQ(core::dump_compact(llm::to_json(AgentStep{3, "tool_call", "echo", "{}"})),
            R"({"step":3,"kind":"tool_call","tool":"echo","summary":"{}"})");
  EXPECT_EQ(core::dump_compact(llm::to_json(AgentStep{1, "final", std::nullopt, "x"})),
            R"({"step":1,"kind":"final","summary":"x"})");
}

}  // namespace
