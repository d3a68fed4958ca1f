// The local Ollama server: whether it answers and which models it has
// (ollama_status), and downloading a model (ollama_pull). Coroutines on the
// caller's executor; each call builds its own HTTP client and holds no lock.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/result.h"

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

// The `name` texts of the elements of a tags reply's `models` array.
std::vector<std::string> collect_model_names(const core::Json& tags);

// GET "{base}/api/tags" (trailing "/" of the base dropped) within `timeout`,
// body included. Never fails: any failure reads as not running.
asio::awaitable<OllamaStatus> status_at(std::string base_url, std::chrono::milliseconds timeout);
// With the 3-second bound.
inline asio::awaitable<OllamaStatus> status_at(std::string base_url) {
  return status_at(std::move(base_url), std::chrono::seconds(3));
}

// status_at(resolve_base_url(base_url)).
asio::awaitable<OllamaStatus> ollama_status(std::optional<std::string> base_url);

// POST {"name": model, "stream": false} to "{base}/api/pull" with no time
// limit (the server answers when the download is done). Success: "Model '{}'
// pulled successfully". Errors: "Ollama request failed: {}", "Failed to parse
// Ollama response: {}", the reply's `error` text on a 2xx status,
// "Pull failed ({status} {reason}): {error|unknown error}".
asio::awaitable<core::Result<std::string>> ollama_pull(std::string model,
                                                       std::optional<std::string> base_url);

}  // namespace ollama
