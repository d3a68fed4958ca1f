// Whether the chosen provider is usable, asking only for its model list:
// for OpenAI, OpenRouter and Anthropic whether a key is stored and the
// service accepts it, for Ollama whether the server answers and the model is
// installed. Coroutines on the caller's executor; each builds its own client.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <string>

#include "core/json.h"
#include "core/result.h"
#include "llm/provider.h"

namespace llm {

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
