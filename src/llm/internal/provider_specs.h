// The table of known providers: which client, key and address each uses, and
// the input prices of its paid models. Not for other modules. Any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "llm/llm.h"

namespace llm::internal {

// Which client speaks to a provider.
enum class ProviderClient { kOpenAiCompatible, kAnthropic, kOllama };

// The header a provider reads its key from.
enum class AuthHeader {
  kNone,       // a local server: no key
  kBearer,     // "Authorization: Bearer {key}"
  kAnthropic,  // "x-api-key: {key}" with "anthropic-version"
};

// One US-dollar input price per million tokens for an exact model name.
struct ModelPrice {
  std::string_view model;
  double usd_per_mtok;
};

// Everything the back end knows about one provider; build_provider, the
// provider check and the price lookup read it from here.
struct ProviderSpec {
  std::string_view id;              // as stored in the settings: "openai"
  std::string_view label;           // as shown in texts: "OpenAI"
  std::string_view key_account;     // the key store's account; empty when keyless
  std::string_view default_model;   // for an empty model setting; empty: none
  std::string ApiRoots::*api_root;  // null when the address comes from the settings
  AuthHeader auth;
  ProviderClient client;
  // The key check: a GET of the model list at api root + models_path, and the
  // text for a refused key. Empty for Ollama, whose check asks its own status.
  std::string_view models_path;
  std::string_view invalid_key;
  std::span<const ModelPrice> input_prices;
};

// Every provider the back end knows.
std::span<const ProviderSpec> provider_specs();
// The provider stored as `id`, compared exactly; OpenAI for any other text.
const ProviderSpec& provider_spec(std::string_view id);
// The same without the fallback: null for an unknown id.
const ProviderSpec* find_provider_spec(std::string_view id);

}  // namespace llm::internal
