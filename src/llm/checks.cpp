#include "llm/checks.h"

#include "core/text.h"
#include "http/client.h"
#include "llm/ollama.h"
#include "settings/settings.h"

namespace llm {

core::OrderedJson to_json(const ProbeResult& r) {
  core::OrderedJson j = core::OrderedJson::object();
  j["ok"] = r.ok;
  j["message"] = r.message;
  return j;
}

namespace {

struct Service {
  std::string name;     // as shown: "OpenAI"
  std::string account;  // key account: "openai"
  std::string invalid_key;
};

asio::awaitable<core::Result<std::string>> probe_ollama(std::string model, std::string base_url) {
  std::string address = core::trim(base_url);
  if (address.empty()) address = settings::kDefaultOllamaBaseUrl;
  const std::string wanted = core::trim(model);
  if (wanted.empty()) co_return core::err("Select a model first");
  const ollama::OllamaStatus status = co_await ollama::status_at(address);
  if (!status.running) co_return core::err("Ollama not reachable at " + address);
  for (const auto& name : status.models) {
    if (name == wanted) co_return "Ollama reachable — model '" + wanted + "' installed";
  }
  co_return core::err("Model '" + wanted + "' not installed — pull it first");
}

}  // namespace

asio::awaitable<core::Result<std::string>> probe_provider(std::string provider, std::string model,
                                                          std::string ollama_base_url,
                                                          KeyLookup keys, ApiRoots roots,
                                                          std::chrono::milliseconds timeout) {
  if (provider == "ollama") {
    auto outcome = co_await probe_ollama(std::move(model), std::move(ollama_base_url));
    co_return outcome;
  }

  Service service{"OpenAI", "openai", "Invalid API key"};
  std::string url = roots.openai + "/models";
  if (provider == "anthropic") {
    service = {"Anthropic", "anthropic", "Invalid Anthropic API key"};
    url = roots.anthropic + "/v1/models";
  } else if (provider == "openrouter") {
    service = {"OpenRouter", "openrouter", "Invalid OpenRouter API key"};
    url = roots.openrouter + "/models";
  }
  const auto key = keys(service.account);
  if (!key) co_return core::err("No " + service.name + " API key configured. Save a key first.");

  http::Request request = http::Request::get(url);
  if (provider == "anthropic") {
    request.header("x-api-key", *key).header("anthropic-version", "2023-06-01");
  } else {
    request.bearer(*key);
  }
  http::Options options;
  options.timeout = timeout;
  const http::Client client(options);
  // Only the status matters; the body is left unread.
  auto reply = co_await client.open(std::move(request));
  if (!reply.ok()) {
    co_return core::err("Network error reaching " + service.name + ": " + reply.error());
  }
  switch (reply->status()) {
    case 200:
      co_return service.name + " reachable";
    case 401:
      co_return core::err(service.invalid_key);
    case 429:
      co_return core::err(service.name + " rate limit reached — try again shortly");
    default:
      co_return core::err(service.name + " returned HTTP " + std::to_string(reply->status()));
  }
}

}  // namespace llm
