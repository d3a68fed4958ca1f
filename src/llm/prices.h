// Input prices of the paid models, for the agent loop's cost estimate. Any
// thread.
#pragma once

#include <optional>
#include <string_view>

namespace llm {

// US dollars per million input tokens for an exact (case-sensitive,
// untrimmed) provider/model pair; none for every other pair, every
// "openrouter" and "ollama" model included.
std::optional<double> input_price_per_mtok(std::string_view provider, std::string_view model);

}  // namespace llm
