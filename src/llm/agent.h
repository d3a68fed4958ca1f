// The agent loop: one prompt in, tool calls run through the caller's tool
// runner, every step reported to the caller's observer, one answer out.
// The same loop serves interactive runs (send_prompt) and unattended ones
// (trigger runs); only the two callbacks differ. A coroutine for the async
// runtime; it holds no lock, and waits only on the provider and the runner.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "llm/provider.h"

namespace llm {

// One step's progress report; JSON keys in field order, `tool` left out
// when absent.
struct AgentStep {
  std::uint32_t step = 0;
  std::string kind;  // "tool_call", "tool_result", "final" or "budget"
  std::optional<std::string> tool;
  std::string summary;
  bool operator==(const AgentStep&) const = default;
};
core::OrderedJson to_json(const AgentStep& s);

// Runs one tool call: the formatted result or a refusal text, or an error
// text (which the model then reads as "Error: {}").
using ToolRunner =
    std::function<boost::asio::awaitable<core::Result<std::string>>(std::string, core::Json)>;
using StepObserver = std::function<void(const AgentStep&)>;

std::string step_budget_message(std::uint32_t budget);
std::string cost_budget_message(double budget);

// The request size estimate: UTF-8 bytes of every text in the list (tool
// call ids left out) divided by 4.
std::uint32_t estimate_tokens(const std::vector<ProviderMessage>& messages);

struct AgentRequest {
  core::Json tools;                  // the flattened tools value for the provider
  core::Json catalog;                // the per-server catalogue, for the tool context
  std::string prompt_template;       // filled in by build_system_prompt
  std::vector<ChatMessage> history;  // earlier turns, oldest first (none when unattended)
  std::string prompt;
  std::uint32_t step_budget = 8;  // provider steps at most
  double cost_budget = 0;         // US dollars; only > 0 stops a run
  std::optional<double> price;    // US dollars per million input tokens
};

// The answer (the model's final text or a budget message), or the
// provider's error text. The provider lives as long as the run.
boost::asio::awaitable<core::Result<std::string>> run_agent(std::unique_ptr<LlmProvider> provider,
                                                            AgentRequest request,
                                                            ToolRunner run_tool,
                                                            StepObserver observe);

}  // namespace llm
