/*
 * Builds the client for one run from the settings, a key lookup and the service addresses. The
 * provider's spec decides which client class is made and supplies the key account, the label for
 * error texts and the default model.
 */
#include "llm/internal/provider_specs.h"
#include "llm/llm.h"
#include "secrets/secrets.h"

namespace llm {

ProviderMessage to_provider_message(ChatMessage m) {
  if (m.role == "assistant") return AssistantMessage{std::move(m.content), {}};
  return UserMessage{std::move(m.content)};
}

asio::awaitable<core::Result<ChatStepResult>> LlmProvider::chat_step(
    const std::vector<ProviderMessage>& messages, const std::vector<core::Json>& tools) const {
  // Kept in this coroutine's frame because the other overload borrows it until it completes;
  // returning that awaitable without co_await would leave it with a dangling reference.
  const core::Json value = {{"tools", tools}};
  co_return co_await chat_step(messages, value);
}

core::Result<std::unique_ptr<LlmProvider>> build_provider(const settings::AppSettings& settings,
                                                          const KeyLookup& keys,
                                                          const ApiRoots& roots) {
  const internal::ProviderSpec& spec = internal::provider_spec(settings.provider);
  // Handled before the key lookup, as Ollama needs no key; its address and model come straight
  // from the settings, even when empty.
  if (spec.client == internal::ProviderClient::kOllama) {
    return std::unique_ptr<LlmProvider>(
        std::make_unique<OllamaProvider>(settings.ollama_base_url, settings.model));
  }
  // Asked before the address, so a missing key is the error reported when both are lacking.
  auto key = keys(spec.key_account);
  if (!key) {
    return core::err("No " + std::string(spec.label) +
                     " API key configured. Add one in Settings → Provider.");
  }
  std::string model = settings.model.empty() ? std::string(spec.default_model) : settings.model;
  QK_ASSIGN_OR_RETURN(const std::string root, roots.of(spec.id));
  if (spec.client == internal::ProviderClient::kAnthropic) {
    return std::unique_ptr<LlmProvider>(
        std::make_unique<AnthropicProvider>(std::move(*key), std::move(model), root));
  }
  return std::unique_ptr<LlmProvider>(std::make_unique<OpenAiProvider>(
      OpenAiProvider::with_base_url(std::move(*key), std::move(model), root)));
}

// Nothing is read here; the key store is asked when build_provider calls the returned function.
KeyLookup stored_keys() {
  return [](std::string_view provider) { return secrets::get_api_key(provider); };
}

}  // namespace llm
