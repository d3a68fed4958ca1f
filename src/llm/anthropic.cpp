// The Anthropic Messages API: one request per step.
#include "http/client.h"
#include "llm/internal/exchange.h"
#include "llm/internal/provider_specs.h"
#include "llm/internal/wire.h"
#include "llm/llm.h"

namespace llm {

namespace {

using core::Json;

// An arguments text as a JSON value; {} when it does not parse.
Json parsed_arguments(const std::string& text) {
  // The arguments are kept as received and not validated, so a broken text is only noticed here.
  // The text {"a":1 without its closing brace becomes {}, while any valid JSON, even null or a
  // number, passes through unchanged.
  auto v = internal::parse_body(text);
  return v.ok() ? std::move(v).value() : Json::object();
}

Json assistant_blocks(const AssistantMessage& a) {
  Json blocks = Json::array();
  // Text goes in before the calls, and absent or empty text adds no block, so a turn that only
  // called tools is sent as tool_use blocks alone.
  if (a.content && !a.content->empty()) {
    blocks.push_back({{"text", *a.content}, {"type", "text"}});
  }
  for (const auto& c : a.tool_calls) {
    blocks.push_back({{"id", c.id},
                      {"input", parsed_arguments(c.arguments)},
                      {"name", c.name},
                      {"type", "tool_use"}});
  }
  if (blocks.empty()) blocks.push_back({{"text", ""}, {"type", "text"}});
  return blocks;
}

}  // namespace

AnthropicProvider::AnthropicProvider(std::string api_key, std::string model, std::string api_root)
    : api_key_(std::move(api_key)), model_(std::move(model)), api_root_(std::move(api_root)) {}

asio::awaitable<core::Result<ChatStepResult>> AnthropicProvider::chat_step(
    const std::vector<ProviderMessage>& messages, const core::Json& tools) const {
  Json wired = Json::array();
  std::optional<std::string> system;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const ProviderMessage& m = messages[i];
    if (const auto* s = std::get_if<SystemMessage>(&m)) {
      // The Messages API takes the system prompt as a top-level field, not as a message, so it is
      // held back from the list. If several are present, the last one is kept.
      system = s->text;
    } else if (const auto* u = std::get_if<UserMessage>(&m)) {
      wired.push_back({{"content", u->text}, {"role", "user"}});
    } else if (const auto* a = std::get_if<AssistantMessage>(&m)) {
      wired.push_back({{"content", assistant_blocks(*a)}, {"role", "assistant"}});
    } else {
      // A run of tool results answers one assistant turn: one user message.
      Json blocks = Json::array();
      // The outer index moves along with this loop, so consecutive results are consumed here and
      // share one message. Each result is tied to its call by tool_use_id.
      for (; i < messages.size() && std::holds_alternative<ToolMessage>(messages[i]); ++i) {
        const auto& t = std::get<ToolMessage>(messages[i]);
        blocks.push_back(
            {{"content", t.content}, {"tool_use_id", t.tool_call_id}, {"type", "tool_result"}});
      }
      // The inner loop stops one past the run and the outer loop adds one again. With results at 3
      // and 4 it stops at 5, this steps back to 4, and the outer loop goes on at 5. At least one
      // result was consumed, so the index cannot drop below zero.
      --i;
      wired.push_back({{"content", std::move(blocks)}, {"role", "user"}});
    }
  }

  // A malformed tools value ends the step here, before any request is sent. The list holds copies,
  // so the moves below leave the caller's value untouched.
  QK_CO_ASSIGN_OR_RETURN(auto listed, internal::named_tools(tools));
  Json wired_tools = Json::array();
  for (auto& tool : listed) {
    wired_tools.push_back({{"description", std::move(tool.description)},
                           {"input_schema", std::move(tool.input_schema)},
                           {"name", std::move(tool.name)}});
  }

  Json body = {{"max_tokens", 4096},
               {"messages", std::move(wired)},
               {"model", model_},
               {"tools", std::move(wired_tools)}};
  // The field is left out altogether when the conversation has no system message.
  if (system) body["system"] = *system;

  http::Request request =
      http::Request::post_json(api_root_ + "/v1/messages", core::dump_compact(body));
  // Starts the header list afresh, so that the content type is set once below, next to the key and
  // version headers from authorize.
  request.headers.clear();
  internal::authorize(request, internal::AuthHeader::kAnthropic, api_key_);
  request.header("content-type", "application/json");

  auto exchanged = co_await internal::exchange_json(client_, std::move(request), "Anthropic");
  if (!exchanged.ok()) co_return std::move(exchanged).take_error();
  const unsigned status = exchanged->status;
  // Points into exchanged, which therefore has to stay in place until the result has been built.
  const core::Json* reply = &exchanged->body;

  if (status < 200 || status > 299) {
    // Stays in place unless the reply has an error object with a string message, so an odd error
    // body still gives a readable text. A 429 whose message is "slow down" ends in "): slow down".
    std::string message = "unknown error";
    if (reply->is_object()) {
      auto error = reply->find("error");
      if (error != reply->end()) {
        if (const std::string* m = internal::string_member(*error, "message")) message = *m;
      }
    }
    co_return core::err("Anthropic error (" + http::status_line(status) + "): " + message);
  }

  const Json* content = nullptr;
  if (reply->is_object()) {
    auto it = reply->find("content");
    if (it != reply->end() && it->is_array()) content = &*it;
  }
  if (content == nullptr) co_return core::err("Missing content in Anthropic response");

  ChatStepResult out;
  for (const Json& block : *content) {
    const std::string* type = internal::string_member(block, "type");
    // Blocks without a string type, and types not handled below, are skipped and do not fail the
    // step.
    if (type == nullptr) continue;
    if (*type == "text") {
      const std::string* text = internal::string_member(block, "text");
      // Empty text leaves the optional unset, so a reply of tool calls alone carries no text.
      if (text != nullptr && !text->empty()) out.text = *text;
    } else if (*type == "tool_use") {
      ToolCall call;
      if (const std::string* id = internal::string_member(block, "id")) call.id = *id;
      if (const std::string* name = internal::string_member(block, "name")) call.name = *name;
      auto input = block.find("input");
      // The input arrives as a JSON value but ToolCall holds text, so it is serialised here;
      // parsed_arguments turns it back when the turn is replayed in the next step.
      call.arguments = input != block.end() ? core::dump_compact(*input) : "null";
      out.tool_calls.push_back(std::move(call));
    }
  }
  co_return out;
}

}  // namespace llm
