#include "llm/provider.h"

#include "secrets/secrets.h"

namespace llm {

ProviderMessage to_provider_message(const ChatMessage& m) {
  if (m.role == "assistant") return AssistantMessage{m.content, {}};
  return UserMessage{m.content};
}

asio::awaitable<core::Result<ChatStepResult>> LlmProvider::chat_step(
    const std::vector<ProviderMessage>& messages, const std::vector<core::Json>& tools) const {
  const core::Json value = {{"tools", tools}};
  co_return co_await chat_step(messages, value);
}

core::Result<std::unique_ptr<LlmProvider>> build_provider(const settings::AppSettings& settings,
                                                          const KeyLookup& keys,
                                                          const ApiRoots& roots) {
  const std::string& provider = settings.provider;
  auto model_or = [&settings](const char* fallback) {
    return settings.model.empty() ? std::string(fallback) : settings.model;
  };
  if (provider == "ollama") {
    return std::unique_ptr<LlmProvider>(
        std::make_unique<OllamaProvider>(settings.ollama_base_url, settings.model));
  }
  if (provider == "anthropic") {
    auto key = keys("anthropic");
    if (!key) return core::err("No Anthropic API key configured. Add one in Settings → Provider.");
    return std::unique_ptr<LlmProvider>(std::make_unique<AnthropicProvider>(
        std::move(*key), model_or("claude-sonnet-4-5"), roots.anthropic));
  }
  if (provider == "openrouter") {
    auto key = keys("openrouter");
    if (!key) return core::err("No OpenRouter API key configured. Add one in Settings → Provider.");
    return std::unique_ptr<LlmProvider>(
        std::make_unique<OpenAiProvider>(OpenAiProvider::with_base_url(
            std::move(*key), model_or("openai/gpt-4o-mini"), roots.openrouter)));
  }
  auto key = keys("openai");
  if (!key) return core::err("No OpenAI API key configured. Add one in Settings → Provider.");
  return std::unique_ptr<LlmProvider>(std::make_unique<OpenAiProvider>(
      OpenAiProvider::with_base_url(std::move(*key), model_or("gpt-4o-mini"), roots.openai)));
}

KeyLookup stored_keys() {
  return [](std::string_view provider) { return secrets::get_api_key(provider); };
}

core::Result<std::unique_ptr<LlmProvider>> build_provider(const settings::AppSettings& settings) {
  return build_provider(settings, stored_keys());
}

}  // namespace llm
