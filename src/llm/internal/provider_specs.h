// The table of known providers: which client, key and address each uses, and
// the input prices of its paid models. The rows are written from the catalogue
// in contract/records.json at build time (cmake/provider_catalogue.cmake), which
// refuses a provider without an address or a key. Not for other modules. Any
// thread.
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
  std::string_view id;             // as stored in the settings: "openai"
  std::string_view label;          // as shown in texts: "OpenAI"
  std::string_view key_account;    // the key store's account; empty when keyless
  std::string_view default_model;  // for an empty model setting; empty: none
  std::string_view api_root;       // the service's address; empty when the settings give it
  ProviderClient client;
  std::string_view invalid_key;  // the key check's text for a refused key
  std::span<const ModelPrice> input_prices;
};

// The header the client of `client` puts the key in.
AuthHeader auth_header(ProviderClient client);
// The key check: a GET of the model list at the api root + this path. Empty
// for Ollama, whose check asks its own status.
std::string_view models_path(ProviderClient client);

// Every provider the back end knows, in the declared order (generated).
std::span<const ProviderSpec> declared_providers();
// The same, under the name the rest of the module uses.
inline std::span<const ProviderSpec> provider_specs() { return declared_providers(); }
// The provider stored as `id`, compared exactly; the first declared (OpenAI)
// for any other text.
const ProviderSpec& provider_spec(std::string_view id);
// The same without the fallback: null for an unknown id.
const ProviderSpec* find_provider_spec(std::string_view id);

}  // namespace llm::internal
