// The model services behind one interface: LlmProvider::chat_step takes the
// conversation so far and the tool catalogue and returns the model's next
// answer. build_provider picks and configures the provider for one run.
// A provider belongs to one run and is awaited by it, one step at a time, on
// any executor; providers hold no mutable state.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "http/client.h"
#include "settings/settings.h"

namespace llm {

namespace asio = boost::asio;

// ---- conversation records ---------------------------------------------------

// One tool call the model asked for.
struct ToolCall {
  std::string id;         // as the service gave it ("call_{i}" for Ollama)
  std::string name;       // the tool name
  std::string arguments;  // JSON text as received, unvalidated
  bool operator==(const ToolCall&) const = default;
};

struct SystemMessage {
  std::string text;
};
struct UserMessage {
  std::string text;
};
struct AssistantMessage {
  std::optional<std::string> content;
  std::vector<ToolCall> tool_calls;  // in the model's order; may be empty
};
struct ToolMessage {
  std::string tool_call_id;  // the id of the ToolCall this answers
  std::string content;
};

// One message of a provider conversation; the agent loop builds the list,
// providers only read it.
using ProviderMessage = std::variant<SystemMessage, UserMessage, AssistantMessage, ToolMessage>;

// The outcome of one successful chat_step.
struct ChatStepResult {
  std::vector<ToolCall> tool_calls;  // empty when the model asked for none
  std::optional<std::string> text;
};

// One remembered message of a session.
struct ChatMessage {
  std::string role;  // "user" or "assistant"
  std::string content;
};

// "assistant" becomes an AssistantMessage without tool calls, any other role a UserMessage.
ProviderMessage to_provider_message(const ChatMessage& m);

// ---- the interface -----------------------------------------------------------

class LlmProvider {
 public:
  virtual ~LlmProvider() = default;

  // One step of the conversation. `tools` is the tools value
  // {"tools": [ToolDefinition...]}, each definition as an MCP server listed it
  // (name, description, inputSchema, ...). Both arguments are borrowed until
  // the returned awaitable completes. Errors are texts for the user (e.g.
  // "Invalid tools format" when `tools` has no "tools" array); there is no
  // time limit. Cancelling the awaiting coroutine ends the step and closes
  // its connection.
  virtual asio::awaitable<core::Result<ChatStepResult>> chat_step(
      const std::vector<ProviderMessage>& messages, const core::Json& tools) const = 0;

  // The same with the definitions as a list; wraps them as {"tools": [...]}.
  asio::awaitable<core::Result<ChatStepResult>> chat_step(
      const std::vector<ProviderMessage>& messages, const std::vector<core::Json>& tools) const;
};

// ---- service addresses ---------------------------------------------------------

inline constexpr const char* kOpenAiApiRoot = "https://api.openai.com/v1";
inline constexpr const char* kOpenRouterApiRoot = "https://openrouter.ai/api/v1";
inline constexpr const char* kAnthropicApiRoot = "https://api.anthropic.com";

// Where the cloud services live, and the Ollama server a blank address means;
// the product uses the defaults, tests point them at loopback servers.
struct ApiRoots {
  std::string openai = kOpenAiApiRoot;
  std::string openrouter = kOpenRouterApiRoot;
  std::string anthropic = kAnthropicApiRoot;
  std::string ollama = settings::kDefaultOllamaBaseUrl;
};

// ---- OpenAI-compatible ------------------------------------------------------------

// The clock the retry waits run on; tests substitute a virtual one.
class RetryClock {
 public:
  virtual ~RetryClock() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
  virtual asio::awaitable<void> sleep(std::chrono::milliseconds d) = 0;
};

// The retry schedule of one chat_step: wait i drawn uniformly from
// interval_i * [1 - randomization, 1 + randomization], interval_0 = initial,
// interval_{i+1} = min(interval_i * multiplier, max_interval); no wait ends
// after `budget` from the first attempt.
struct Backoff {
  std::chrono::milliseconds initial{500};
  double randomization = 0.5;
  double multiplier = 1.5;
  std::chrono::milliseconds max_interval{60'000};
  std::chrono::milliseconds budget{900'000};
  std::shared_ptr<RetryClock> clock;  // null: the steady clock and asio timers
  std::function<double()> random;     // uniform in [0, 1); null: a seeded engine
};

// Chat completions over an OpenAI-compatible API (OpenAI, OpenRouter). One
// request per step, repeated on 5xx and on 429 other than insufficient_quota.
// Errors: "Invalid tools format", "Tool missing name", "Tool missing
// description", "No response from OpenAI", "OpenAI API error: {}" with
// "http error: {}", the service's error object, the last 5xx body, or
// "failed to deserialize api response: {}".
class OpenAiProvider : public LlmProvider {
 public:
  // OpenAI itself at `kOpenAiApiRoot`.
  OpenAiProvider(std::string api_key, std::string model, Backoff backoff = {});
  static OpenAiProvider with_base_url(std::string api_key, std::string model, std::string base_url,
                                      Backoff backoff = {});

  using LlmProvider::chat_step;
  asio::awaitable<core::Result<ChatStepResult>> chat_step(
      const std::vector<ProviderMessage>& messages, const core::Json& tools) const override;

  const std::string& model() const { return model_; }
  const std::string& base_url() const { return base_url_; }

 private:
  std::string api_key_;
  std::string base_url_;
  Backoff backoff_;
  http::Client client_;
  std::string model_;
};

// The Anthropic Messages API. One request per step, no retries. Errors:
// "Invalid tools format", "Anthropic request failed: {}", "Failed to parse
// Anthropic response: {}", "Anthropic error ({status} {reason}): {message}",
// "Missing content in Anthropic response".
class AnthropicProvider : public LlmProvider {
 public:
  AnthropicProvider(std::string api_key, std::string model,
                    std::string api_root = kAnthropicApiRoot);

  using LlmProvider::chat_step;
  asio::awaitable<core::Result<ChatStepResult>> chat_step(
      const std::vector<ProviderMessage>& messages, const core::Json& tools) const override;

  const std::string& model() const { return model_; }

 private:
  std::string api_key_;
  std::string model_;
  std::string api_root_;
  http::Client client_;
};

// A local Ollama server's chat endpoint. One request per step, no retries.
// Errors: "Invalid tools format", "Ollama request failed: {}", "Failed to
// parse Ollama response: {}", "Model '{}' doesn't support tool calling — pick
// a compatible model like llama3.1 or qwen2.5.", "Ollama error ({status}
// {reason}): {error}".
class OllamaProvider : public LlmProvider {
 public:
  // `base_url` as stored in the settings; trailing "/" are dropped per request.
  OllamaProvider(std::string base_url, std::string model);

  using LlmProvider::chat_step;
  asio::awaitable<core::Result<ChatStepResult>> chat_step(
      const std::vector<ProviderMessage>& messages, const core::Json& tools) const override;

  const std::string& model() const { return model_; }

 private:
  std::string base_url_;
  std::string model_;
  http::Client client_;
};

// ---- the providers ----------------------------------------------------------------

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

// ---- choosing the provider --------------------------------------------------------

// Reads the API key stored for a provider ("openai", "anthropic",
// "openrouter"); nullopt when there is none. Called on the caller's thread.
using KeyLookup = std::function<std::optional<std::string>(std::string_view provider)>;

// The provider for one run, from the settings' provider (compared exactly:
// "ollama", "anthropic", "openrouter", anything else OpenAI) and model (a
// default per service when empty; none for Ollama). The key is looked up
// first; errors are only the missing-key texts
// "No {OpenAI|Anthropic|OpenRouter} API key configured. Add one in Settings → Provider.".
// No network access happens here.
core::Result<std::unique_ptr<LlmProvider>> build_provider(const settings::AppSettings& settings,
                                                          const KeyLookup& keys,
                                                          const ApiRoots& roots = {});
// The same with the keys of the user's key store (secrets::get_api_key).
core::Result<std::unique_ptr<LlmProvider>> build_provider(const settings::AppSettings& settings);

// The key store's lookup (secrets::get_api_key, with its OPENAI_API_KEY fallback).
KeyLookup stored_keys();

}  // namespace llm
