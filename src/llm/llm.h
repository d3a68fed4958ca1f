// The model side of a run: the providers behind LlmProvider (OpenAI,
// OpenRouter, Anthropic, Ollama) and build_provider, the agent loop
// run_agent, the system prompt and tool context, input prices, the provider
// check and the local Ollama server's status and downloads.
// Threads: the coroutines (chat_step, run_agent, probe_provider, the ollama
// calls) run on any executor of the async runtime and hold no lock; the
// other functions may be called on any thread, the file ones block.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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
ProviderMessage to_provider_message(ChatMessage m);

// ---- the interface -----------------------------------------------------------

// LlmProvider::chat_step takes the conversation so far and the tool
// catalogue and returns the model's next answer. A provider belongs to one run
// and is awaited by it, one step at a time, on any executor; providers hold no
// mutable state.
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

// Where each provider's service lives, by provider id: the addresses declared
// in the provider catalogue, and for Ollama the server a blank address
// setting means. The product uses these; tests point them at loopback servers.
class ApiRoots {
 public:
  ApiRoots();
  ApiRoots& set(std::string_view provider, std::string root);
  // Error: "No address is known for the provider {id}" (none, or empty).
  core::Result<std::string> of(std::string_view provider) const;

 private:
  std::map<std::string, std::string, std::less<>> roots_;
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
  // OpenAI itself, at its declared address.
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
  // `api_root`: ApiRoots{}.of("anthropic") in the product.
  AnthropicProvider(std::string api_key, std::string model, std::string api_root);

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

// The key store's lookup (secrets::get_api_key, with its OPENAI_API_KEY fallback).
KeyLookup stored_keys();

// ---- the system prompt -------------------------------------------------------------

// The file functions block on the file system.

// The template shipped inside the program, with its four placeholders.
std::string_view builtin_system_prompt();

// The largest system prompt file read; a larger one is passed over.
inline constexpr std::size_t kMaxSystemPromptBytes = std::size_t{4} << 20;

// system_prompt.md from the per-application data folder, else from the
// resource folder, else the built-in template; a file that is missing,
// unreadable, not a regular file, larger than kMaxSystemPromptBytes, not the
// user's own (root's allowed in the resource folder), not UTF-8 or blank is
// passed over (logged once when it is there). Never fails.
std::string load_system_prompt_template();

// The files load_system_prompt_template reads, in its order: the user's
// (data folder) and the installation's (resource folder), each when its
// folder is known. Creates nothing.
std::vector<std::filesystem::path> system_prompt_files();

// Writes a non-blank prompt (untrimmed) to system_prompt.md in the data
// folder; a blank one removes that file. Errors: "Failed to get app data
// dir: {}", "Failed to create app data dir: {}", "Failed to save system
// prompt: {}".
core::Status save_system_prompt(std::string_view prompt);

// Replaces {current_date}, {current_weekday}, {current_time} (local clock)
// and last {tool_context} everywhere in the template.
std::string build_system_prompt(std::string_view tmpl, std::string_view tool_context);

// Per server of the catalogue (server name -> its tools/list result), in
// ascending order: "\nNAME SERVER (n tools):\n" and "- name: description\n".
std::string generate_tool_context(const core::Json& catalog);

// {"tools": [every server's tool definitions, servers in ascending order]}.
core::Json flatten_tools(const core::Json& catalog);

// White space collapsed to single blanks; more than 160 characters are cut
// to 160 plus "…".
std::string summarize(std::string_view text);

// ---- prices ------------------------------------------------------------------------

// Input prices of the paid models, for the agent loop's cost estimate.

// US dollars per million input tokens for an exact (case-sensitive,
// untrimmed) provider/model pair; none for every other pair, every
// "openrouter" and "ollama" model included.
std::optional<double> input_price_per_mtok(std::string_view provider, std::string_view model);

// ---- the agent loop ------------------------------------------------------------------

// One prompt in, tool calls run through the caller's tool runner, every step
// reported to the caller's observer, one answer out. The same loop serves
// interactive runs (send_prompt) and unattended ones (trigger runs); only the
// two callbacks differ. It waits only on the provider and the runner.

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

// The request size estimate: UTF-8 bytes of every text in the list (tool
// call ids left out) divided by 4.
std::uint32_t estimate_tokens(const std::vector<ProviderMessage>& messages);

struct AgentRequest {
  core::Json tools;                  // the flattened tools value for the provider
  core::Json catalog;                // the per-server catalogue, for the tool context
  std::string prompt_template;       // filled in by build_system_prompt
  std::vector<ChatMessage> history;  // earlier turns, oldest first (none when unattended)
  std::string prompt;
  std::uint32_t step_budget = settings::kDefaultMaxStepsPerSession;  // provider steps at most
  double cost_budget = 0;       // US dollars; only > 0 stops a run
  std::optional<double> price;  // US dollars per million input tokens
};

// The answer (the model's final text or a budget message), or the
// provider's error text. The provider lives as long as the run.
boost::asio::awaitable<core::Result<std::string>> run_agent(std::unique_ptr<LlmProvider> provider,
                                                            AgentRequest request,
                                                            ToolRunner run_tool,
                                                            StepObserver observe);

// ---- the provider check ----------------------------------------------------------------

// Whether the chosen provider is usable, asking only for its model list:
// for OpenAI, OpenRouter and Anthropic whether a key is stored and the
// service accepts it, for Ollama whether the server answers and the model is
// installed. Coroutines on the caller's executor; each builds its own client.

// The provider part of the health check.
struct ProbeResult {
  bool ok = false;
  std::string message;
};
core::OrderedJson to_json(const ProbeResult& r);  // {"ok", "message"}

// Success: "OpenAI reachable", "OpenRouter reachable", "Anthropic reachable",
// "Ollama reachable — model '{}' installed". Failure texts: the missing-key
// texts ("No {service} API key configured. Save a key first."), "Network
// error reaching {service}: {}" (also after `timeout`), "Invalid API key",
// "Invalid {OpenRouter|Anthropic} API key", "{service} rate limit reached —
// try again shortly", "{service} returned HTTP {code}", "Select a model
// first", "Ollama not reachable at {}", "Model '{}' not installed — pull it first".
// `provider` is compared exactly as build_provider does.
// `roots` and `timeout` (the bound of a cloud check's request) are for tests.
asio::awaitable<core::Result<std::string>> probe_provider(std::string provider, std::string model,
                                                          std::string ollama_base_url,
                                                          KeyLookup keys, ApiRoots roots,
                                                          std::chrono::milliseconds timeout);
// The services' own addresses and the 10-second bound. (Coroutines get no
// default arguments: GCC 12 destroys such temporaries twice.)
inline asio::awaitable<core::Result<std::string>> probe_provider(std::string provider,
                                                                 std::string model,
                                                                 std::string ollama_base_url,
                                                                 KeyLookup keys) {
  return probe_provider(std::move(provider), std::move(model), std::move(ollama_base_url),
                        std::move(keys), ApiRoots{}, std::chrono::seconds(10));
}

}  // namespace llm

// The local Ollama server: whether it answers and which models it has
// (ollama_status), and downloading a model (ollama_pull). Each call builds its
// own HTTP client.
namespace ollama {

namespace asio = boost::asio;

struct OllamaStatus {
  bool running = false;             // the tags request gave a 2xx reply with a JSON body
  std::vector<std::string> models;  // installed model names, in the server's order
};
core::OrderedJson to_json(const OllamaStatus& s);  // {"running", "models"}

// The server to talk to: `base_url` trimmed when that leaves something;
// otherwise the settings' ollamaBaseUrl as stored when it is not blank;
// otherwise settings::kDefaultOllamaBaseUrl. Reads the settings file.
std::string resolve_base_url(const std::optional<std::string>& base_url);

// Whether the installed model `installed` is the model `wanted`: equal once
// a name without a tag reads as "{name}:latest", as Ollama reads it.
bool same_model(std::string_view installed, std::string_view wanted);

// GET "{base}/api/tags" of the server resolve_base_url(base_url) names
// (trailing "/" dropped) within 3 seconds, body included. Never fails: any
// failure reads as not running.
asio::awaitable<OllamaStatus> ollama_status(std::optional<std::string> base_url);

// POST {"name": model, "stream": false} to "{base}/api/pull" with no time
// limit (the server answers when the download is done). Success: "Model '{}'
// pulled successfully". Errors: "Ollama request failed: {}", "Failed to parse
// Ollama response: {}", the reply's `error` text on a 2xx status,
// "Pull failed ({status} {reason}): {error|unknown error}".
asio::awaitable<core::Result<std::string>> ollama_pull(std::string model,
                                                       std::optional<std::string> base_url);

}  // namespace ollama
