#include "llm/prices.h"

#include <array>

namespace llm {

std::optional<double> input_price_per_mtok(std::string_view provider, std::string_view model) {
  struct Price {
    std::string_view provider;
    std::string_view model;
    double usd;
  };
  static constexpr std::array<Price, 10> kPrices{{
      {"anthropic", "claude-opus-4-5", 15.0},
      {"anthropic", "claude-sonnet-4-5", 3.0},
      {"anthropic", "claude-haiku-3-5", 0.8},
      {"openai", "gpt-4o", 2.5},
      {"openai", "gpt-4o-mini", 0.15},
      {"openai", "gpt-4.1", 2.0},
      {"openai", "gpt-4.1-mini", 0.4},
      {"openai", "gpt-4.1-nano", 0.1},
      {"openai", "gpt-4-turbo", 10.0},
      {"openai", "gpt-3.5-turbo", 0.5},
  }};
  for (const auto& p : kPrices) {
    if (p.provider == provider && p.model == model) return p.usd;
  }
  return std::nullopt;
}

}  // namespace llm
