/*
 * Answers questions about the declared providers: which spec belongs to an id, which key header
 * and model list path go with a client, and which address a service has. ApiRoots starts with one
 * address per declared provider; set replaces single ones and of reads them.
 */
#include "llm/internal/provider_specs.h"

#include "settings/settings.h"

namespace llm::internal {

AuthHeader auth_header(ProviderClient client) {
  switch (client) {
    case ProviderClient::kOpenAiCompatible:
      return AuthHeader::kBearer;
    case ProviderClient::kAnthropic:
      return AuthHeader::kAnthropic;
    case ProviderClient::kOllama:
      break;
  }
  return AuthHeader::kNone;
}

std::string_view models_path(ProviderClient client) {
  switch (client) {
    case ProviderClient::kOpenAiCompatible:
      return "/models";
    case ProviderClient::kAnthropic:
      return "/v1/models";
    case ProviderClient::kOllama:
      break;
  }
  return "";
}

const ProviderSpec* find_provider_spec(std::string_view id) {
  for (const auto& spec : declared_providers()) {
    // Hands out a pointer into the declared list, so that list's elements must outlive this call.
    if (spec.id == id) return &spec;
  }
  return nullptr;
}

const ProviderSpec& provider_spec(std::string_view id) {
  const ProviderSpec* spec = find_provider_spec(id);
  // The first declared provider is the fallback, so the list must not be empty and its order
  // matters.
  return spec != nullptr ? *spec : declared_providers().front();
}

}  // namespace llm::internal

namespace llm {

ApiRoots::ApiRoots() {
  for (const auto& spec : internal::declared_providers()) {
    roots_.insert_or_assign(std::string(spec.id), spec.client == internal::ProviderClient::kOllama
                                                      ? std::string(settings::kDefaultOllamaBaseUrl)
                                                      : std::string(spec.api_root));
  }
}

// Returns the object itself so that calls can be chained; an id not declared is simply added.
ApiRoots& ApiRoots::set(std::string_view provider, std::string root) {
  roots_.insert_or_assign(std::string(provider), std::move(root));
  return *this;
}

core::Result<std::string> ApiRoots::of(std::string_view provider) const {
  auto it = roots_.find(provider);
  // An empty address counts as unknown, so after set("openai", "") a lookup of "openai" is an
  // error rather than an empty root.
  if (it == roots_.end() || it->second.empty()) {
    return core::err("No address is known for the provider " + std::string(provider));
  }
  return it->second;
}

}  // namespace llm
