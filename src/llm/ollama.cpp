/*
 * Talks to an Ollama server over HTTP to learn which models it has and to download one, and
 * matches model names that may or may not carry a tag. ollama_status and ollama_pull first settle
 * on a base URL, falling back from the argument to the settings to the default, and the request
 * path is appended once trailing slashes are gone. The status path folds its failures into a
 * default OllamaStatus, while the pull path turns them into error texts.
 */
#include "llm/internal/ollama.h"

#include "core/text.h"
#include "http/client.h"
#include "llm/internal/wire.h"
#include "llm/llm.h"
#include "settings/settings.h"

namespace ollama {

using core::Json;

core::OrderedJson to_json(const OllamaStatus& s) {
  core::OrderedJson j = core::OrderedJson::object();
  j["running"] = s.running;
  j["models"] = s.models;
  return j;
}

std::string resolve_base_url(const std::optional<std::string>& base_url) {
  if (base_url) {
    std::string trimmed = core::trim(*base_url);
    if (!trimmed.empty()) return trimmed;
  }
  const settings::AppSettings s = settings::load();
  if (!core::is_blank(s.ollama_base_url)) return s.ollama_base_url;
  return settings::kDefaultOllamaBaseUrl;
}

namespace {

// A registry host may carry a port ("host:5000/name"): only a colon after the
// last "/" starts a tag.
bool has_tag(std::string_view name) {
  // For "host:5000/name" the slash is at index 9, so the search starts at 10 and finds no tag.
  const std::size_t slash = name.rfind('/');
  return name.find(':', slash == std::string_view::npos ? 0 : slash + 1) != std::string_view::npos;
}

}  // namespace

bool same_model(std::string_view installed, std::string_view wanted) {
  constexpr std::string_view kLatest = ":latest";
  // With both names tagged or both bare nothing is implied, so they must be identical.
  if (has_tag(installed) == has_tag(wanted)) return installed == wanted;
  const std::string_view tagged = has_tag(installed) ? installed : wanted;
  const std::string_view bare = has_tag(installed) ? wanted : installed;
  // The size check makes prefix and suffix meet exactly: "llama3:latest" has 13 characters, 6 for
  // "llama3" plus 7 for ":latest". "llama3:8b" fails it against "llama3".
  return tagged.size() == bare.size() + kLatest.size() && tagged.starts_with(bare) &&
         tagged.ends_with(kLatest);
}

namespace {

// The `name` texts of the elements of a tags reply's `models` array.
std::vector<std::string> collect_model_names(const Json& tags) {
  std::vector<std::string> names;
  if (!tags.is_object()) return names;
  auto models = tags.find("models");
  if (models == tags.end() || !models->is_array()) return names;
  for (const Json& m : *models) {
    // An element without a string `name` is skipped and the rest are kept.
    if (const std::string* name = llm::internal::string_member(m, "name")) names.push_back(*name);
  }
  return names;
}

}  // namespace

asio::awaitable<OllamaStatus> status_at(std::string base_url, std::chrono::milliseconds timeout) {
  http::Options options;
  options.timeout = timeout;
  const http::Client client(options);
  http::Request request =
      http::Request::get(llm::internal::strip_trailing_slashes(base_url) + "/api/tags");
  auto res = co_await client.send(std::move(request));
  if (!res.ok() || res->status < 200 || res->status > 299) co_return OllamaStatus{};
  auto body = llm::internal::parse_body(res->body);
  if (!body.ok()) co_return OllamaStatus{};
  // A JSON reply without a usable `models` array still counts as running, with an empty list.
  co_return OllamaStatus{true, collect_model_names(*body)};
}

asio::awaitable<OllamaStatus> ollama_status(std::optional<std::string> base_url) {
  std::string resolved = resolve_base_url(base_url);
  OllamaStatus status = co_await status_at(std::move(resolved));
  co_return status;
}

asio::awaitable<core::Result<std::string>> ollama_pull(std::string model,
                                                       std::optional<std::string> base_url) {
  const std::string url =
      llm::internal::strip_trailing_slashes(resolve_base_url(base_url)) + "/api/pull";
  core::OrderedJson body = core::OrderedJson::object();
  body["name"] = model;
  // Asks for one JSON reply instead of a stream of progress objects, because the body is parsed
  // below as a single document.
  body["stream"] = false;
  const http::Client client;
  http::Request request = http::Request::post_json(url, core::dump_compact(body));
  auto res = co_await client.send(std::move(request));
  if (!res.ok()) co_return core::err("Ollama request failed: " + res.error());
  // Parsed before the status is looked at, so a non-2xx reply whose body is not JSON comes back as
  // the parse error.
  auto reply = llm::internal::parse_body(res->body);
  if (!reply.ok()) co_return core::err("Failed to parse Ollama response: " + reply.error());
  const std::string* error = llm::internal::string_member(*reply, "error");
  if (res->status >= 200 && res->status <= 299) {
    if (error != nullptr) co_return core::err(*error);
    co_return "Model '" + model + "' pulled successfully";
  }
  co_return core::err("Pull failed (" + http::status_line(res->status) +
                      "): " + (error ? *error : std::string("unknown error")));
}

}  // namespace ollama
