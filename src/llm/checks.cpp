/*
 * Answers whether a provider can be used, without running a chat. The provider's table row picks
 * the path: an Ollama provider is asked for its status and searched for the wanted model, while a
 * cloud provider needs a stored key, which is then tried on a GET of its model list. Checks run
 * from local to remote, so a missing model or key is reported without any network traffic. Both
 * paths return a text for the user, as success or as error.
 */
#include "core/text.h"
#include "http/client.h"
#include "llm/internal/ollama.h"
#include "llm/internal/provider_specs.h"
#include "llm/internal/wire.h"
#include "llm/llm.h"

namespace llm {

core::OrderedJson to_json(const ProbeResult& r) {
  core::OrderedJson j = core::OrderedJson::object();
  j["ok"] = r.ok;
  j["message"] = r.message;
  return j;
}

namespace {

asio::awaitable<core::Result<std::string>> probe_ollama(std::string model, std::string base_url,
                                                        std::string fallback) {
  std::string address = core::trim(base_url);
  if (address.empty()) address = std::move(fallback);
  // Trimmed, so a setting of blanks counts as no model chosen.
  const std::string wanted = core::trim(model);
  if (wanted.empty()) co_return core::err("Select a model first");
  // This overload brings its own 3-second bound; the timeout given to probe_provider does not
  // reach the Ollama path.
  const ollama::OllamaStatus status = co_await ollama::status_at(address);
  if (!status.running) co_return core::err("Ollama not reachable at " + address);
  for (const auto& name : status.models) {
    // Names match with the implied tag, so wanted "llama3.1" is found when the server lists
    // "llama3.1:latest".
    if (ollama::same_model(name, wanted))
      co_return "Ollama reachable — model '" + wanted + "' installed";
  }
  co_return core::err("Model '" + wanted + "' not installed — pull it first");
}

}  // namespace

asio::awaitable<core::Result<std::string>> probe_provider(std::string provider, std::string model,
                                                          std::string ollama_base_url,
                                                          KeyLookup keys, ApiRoots roots,
                                                          std::chrono::milliseconds timeout) {
  // An unknown provider text yields the first declared row, so it is checked as that provider and
  // not refused.
  const internal::ProviderSpec& spec = internal::provider_spec(provider);
  if (spec.client == internal::ProviderClient::kOllama) {
    // A named value, not a temporary in the co_await (GCC 12 destroys those twice).
    std::string fallback = roots.of(spec.id).value_or("");
    auto outcome =
        co_await probe_ollama(std::move(model), std::move(ollama_base_url), std::move(fallback));
    co_return outcome;
  }

  const std::string label(spec.label);
  const auto key = keys(spec.key_account);
  if (!key) co_return core::err("No " + label + " API key configured. Save a key first.");

  QK_CO_ASSIGN_OR_RETURN(const std::string root, roots.of(spec.id));
  http::Request request =
      http::Request::get(root + std::string(internal::models_path(spec.client)));
  // Uses the same helper as the chat clients, so the key is tried in the header form that the
  // provider expects.
  internal::authorize(request, internal::auth_header(spec.client), *key);
  http::Options options;
  options.timeout = timeout;
  const http::Client client(options);
  // Only the status matters; the body is left unread.
  auto reply = co_await client.open(std::move(request));
  if (!reply.ok()) {
    co_return core::err("Network error reaching " + label + ": " + reply.error());
  }
  // Just 200 counts as reachable; any other status without its own case, other 2xx codes included,
  // is reported by number.
  switch (reply->status()) {
    case 200:
      co_return label + " reachable";
    case 401:
      co_return core::err(std::string(spec.invalid_key));
    case 429:
      co_return core::err(label + " rate limit reached — try again shortly");
    default:
      co_return core::err(label + " returned HTTP " + std::to_string(reply->status()));
  }
}

}  // namespace llm
