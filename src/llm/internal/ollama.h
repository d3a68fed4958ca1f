// The Ollama server's status at a known address, shared by ollama_status and
// the provider check. Not for other modules.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <string>
#include <utility>

#include "llm/llm.h"

namespace ollama {

// GET "{base}/api/tags" (trailing "/" of the base dropped) within `timeout`,
// body included. Never fails: any failure reads as not running.
asio::awaitable<OllamaStatus> status_at(std::string base_url, std::chrono::milliseconds timeout);
// With the 3-second bound.
inline asio::awaitable<OllamaStatus> status_at(std::string base_url) {
  return status_at(std::move(base_url), std::chrono::seconds(3));
}

}  // namespace ollama
