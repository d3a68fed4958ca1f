#include "llm/internal/provider_specs.h"

#include <array>

namespace llm::internal {
namespace {

constexpr std::array<ModelPrice, 3> kAnthropicPrices{{
    {"claude-opus-4-5", 15.0},
    {"claude-sonnet-4-5", 3.0},
    {"claude-haiku-3-5", 0.8},
}};

constexpr std::array<ModelPrice, 7> kOpenAiPrices{{
    {"gpt-4o", 2.5},
    {"gpt-4o-mini", 0.15},
    {"gpt-4.1", 2.0},
    {"gpt-4.1-mini", 0.4},
    {"gpt-4.1-nano", 0.1},
    {"gpt-4-turbo", 10.0},
    {"gpt-3.5-turbo", 0.5},
}};

// OpenAI first: it is what any unknown provider setting falls back to.
const std::array<ProviderSpec, 4> kProviders{{
    {"openai", "OpenAI", "openai", "gpt-4o-mini", &ApiRoots::openai, AuthHeader::kBearer,
     ProviderClient::kOpenAiCompatible, "/models", "Invalid API key", kOpenAiPrices},
    {"anthropic", "Anthropic", "anthropic", "claude-sonnet-4-5", &ApiRoots::anthropic,
     AuthHeader::kAnthropic, ProviderClient::kAnthropic, "/v1/models", "Invalid Anthropic API key",
     kAnthropicPrices},
    {"openrouter",
     "OpenRouter",
     "openrouter",
     "openai/gpt-4o-mini",
     &ApiRoots::openrouter,
     AuthHeader::kBearer,
     ProviderClient::kOpenAiCompatible,
     "/models",
     "Invalid OpenRouter API key",
     {}},
    {"ollama", "Ollama", "", "", nullptr, AuthHeader::kNone, ProviderClient::kOllama, "", "", {}},
}};

}  // namespace

std::span<const ProviderSpec> provider_specs() { return kProviders; }

const ProviderSpec* find_provider_spec(std::string_view id) {
  for (const auto& spec : kProviders) {
    if (spec.id == id) return &spec;
  }
  return nullptr;
}

const ProviderSpec& provider_spec(std::string_view id) {
  const ProviderSpec* spec = find_provider_spec(id);
  return spec != nullptr ? *spec : kProviders.front();
}

}  // namespace llm::internal
