// A local Ollama server's chat endpoint: one request per step.
#include "core/text.h"
#include "http/client.h"
#include "llm/internal/exchange.h"
#include "llm/internal/wire.h"
#include "llm/llm.h"

namespace llm {

namespace {

using core::Json;

// Turns one stored message into the shape /api/chat takes. A tool result goes out with its content
// and role alone; its call id is not sent.
Json wire_message(const ProviderMessage& message) {
  if (const auto* s = std::get_if<SystemMessage>(&message)) {
    return {{"content", s->text}, {"role", "system"}};
  }
  if (const auto* u = std::get_if<UserMessage>(&message)) {
    return {{"content", u->text}, {"role", "user"}};
  }
  if (const auto* a = std::get_if<AssistantMessage>(&message)) {
    // Absent content is sent as an empty string, so the key is there even when the assistant only
    // called tools.
    Json m = {{"content", a->content.value_or("")}, {"role", "assistant"}};
    if (!a->tool_calls.empty()) {
      Json calls = Json::array();
      for (const auto& c : a->tool_calls) {
        // Arguments are stored as text but travel here as a JSON value, so the text is parsed
        // first. Text that does not parse is sent as {} and the call itself is kept.
        auto args = internal::parse_body(c.arguments);
        calls.push_back({{"function",
                          {{"arguments", args.ok() ? std::move(args).value() : Json::object()},
                           {"name", c.name}}}});
      }
      m["tool_calls"] = std::move(calls);
    }
    return m;
  }
  return {{"content", std::get<ToolMessage>(message).content}, {"role", "tool"}};
}

}  // namespace

OllamaProvider::OllamaProvider(std::string base_url, std::string model)
    : base_url_(std::move(base_url)), model_(std::move(model)) {}

// Sends the whole conversation in one request without retrying, then reads the reply leniently:
// parts of a 2xx reply with an unexpected shape are passed over instead of failing the step.
asio::awaitable<core::Result<ChatStepResult>> OllamaProvider::chat_step(
    const std::vector<ProviderMessage>& messages, const core::Json& tools) const {
  const std::string url = internal::strip_trailing_slashes(base_url_) + "/api/chat";
  Json wired = Json::array();
  for (const auto& m : messages) wired.push_back(wire_message(m));

  // A tool list that cannot be read ends the step here, before anything is sent.
  QK_CO_ASSIGN_OR_RETURN(auto listed, internal::named_tools(tools));
  Json wired_tools = Json::array();
  for (auto& tool : listed) {
    wired_tools.push_back({{"function",
                            {{"description", std::move(tool.description)},
                             {"name", std::move(tool.name)},
                             {"parameters", std::move(tool.input_schema)}}},
                           {"type", "function"}});
  }
  const Json body = {{"messages", std::move(wired)},
                     {"model", model_},
                     {"stream", false},
                     {"tools", std::move(wired_tools)}};

  http::Request request = http::Request::post_json(url, core::dump_compact(body));
  auto exchanged = co_await internal::exchange_json(client_, std::move(request), "Ollama");
  if (!exchanged.ok()) co_return std::move(exchanged).take_error();
  const unsigned status = exchanged->status;
  // Points into `exchanged`, which must stay unmoved while the reply is read.
  const core::Json* reply = &exchanged->body;

  if (status < 200 || status > 299) {
    const std::string* e = internal::string_member(*reply, "error");
    const std::string error = e ? *e : "unknown error";
    // Matched on a lowercased copy so the server's capitalisation does not matter. The generic
    // error below keeps the original text.
    if (core::to_lower(error).find("does not support tools") != std::string::npos) {
      co_return core::err("Model '" + model_ +
                          "' doesn't support tool calling — pick a compatible model like "
                          "llama3.1 or qwen2.5.");
    }
    co_return core::err("Ollama error (" + http::status_line(status) + "): " + error);
  }

  ChatStepResult out;
  // Stays null when the reply has no `message` object; the step then succeeds with a default
  // result.
  const Json* message = nullptr;
  if (reply->is_object()) {
    auto it = reply->find("message");
    if (it != reply->end() && it->is_object()) message = &*it;
  }
  if (message != nullptr) {
    const std::string* content = internal::string_member(*message, "content");
    // Empty content leaves out.text unset, as if the reply had no text.
    if (content != nullptr && !content->empty()) out.text = *content;
    auto calls = message->find("tool_calls");
    if (calls != message->end() && calls->is_array()) {
      for (std::size_t i = 0; i < calls->size(); ++i) {
        const Json& item = (*calls)[i];
        const Json* function = nullptr;
        if (item.is_object()) {
          auto f = item.find("function");
          if (f != item.end()) function = &*f;
        }
        const std::string* name =
            function != nullptr ? internal::string_member(*function, "name") : nullptr;
        if (name == nullptr) continue;  // its position still counts for the ids
        ToolCall call;
        // The id is made from the position in the reply: if the second of three calls has no name,
        // the others get call_0 and call_2. Ids are therefore unique only within one reply.
        call.id = "call_" + std::to_string(i);
        call.name = *name;
        // A name was found inside `function`, so it is an object and can be searched.
        auto args = function->find("arguments");
        // ToolCall holds arguments as text. A missing value becomes the text null, a string is
        // taken as it is, and anything else is serialized, so an object {"a": 1} becomes {"a":1}.
        if (args == function->end()) {
          call.arguments = "null";
        } else if (args->is_string()) {
          call.arguments = args->get<std::string>();
        } else {
          call.arguments = core::dump_compact(*args);
        }
        out.tool_calls.push_back(std::move(call));
      }
    }
  }
  co_return out;
}

}  // namespace llm
