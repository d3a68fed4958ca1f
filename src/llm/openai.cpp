// Chat completions over an OpenAI-compatible API, written on our HTTP
// client: the request body, the retry policy and the reply reading.
#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <random>

#include "core/text.h"
#include "llm/internal/provider_specs.h"
#include "llm/internal/wire.h"
#include "llm/llm.h"

namespace llm {

namespace {

using core::Json;
using core::OrderedJson;
using Clock = std::chrono::steady_clock;

// The clock chat_step uses when the Backoff brings none. Being monotonic, it keeps changes of the
// system time from stretching or shortening the retry budget.
class SteadyRetryClock : public RetryClock {
 public:
  Clock::time_point now() override { return Clock::now(); }
  asio::awaitable<void> sleep(std::chrono::milliseconds d) override {
    asio::steady_timer timer(co_await asio::this_coro::executor, d);
    // as_tuple hands the wait's error code back as a value instead of throwing it, and the value
    // is dropped. A cancelled wait thus looks like a short sleep, which is why chat_step checks
    // the cancellation state right after sleeping.
    co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  }
};

// Builds the `tools` array in the given order. The first tool without a string name or description
// fails the whole list, so no request goes out with some tools silently left out.
core::Result<OrderedJson> wire_tools(const Json& tools) {
  QK_ASSIGN_OR_RETURN(const Json* list, internal::tools_array(tools));
  OrderedJson out = OrderedJson::array();
  for (const Json& tool : *list) {
    const std::string* name = internal::string_member(tool, "name");
    if (name == nullptr) return core::err("Tool missing name");
    const std::string* description = internal::string_member(tool, "description");
    if (description == nullptr) return core::err("Tool missing description");
    // Starts as JSON null, so a tool without an inputSchema still sends the `parameters` key.
    OrderedJson parameters = nullptr;
    if (auto it = tool.find("inputSchema"); it != tool.end()) parameters = core::ordered(*it);
    OrderedJson function = OrderedJson::object();
    function["name"] = *name;
    function["description"] = *description;
    function["parameters"] = std::move(parameters);
    OrderedJson entry = OrderedJson::object();
    entry["type"] = "function";
    entry["function"] = std::move(function);
    out.push_back(std::move(entry));
  }
  return out;
}

// Maps each kind of message to its role and fields. The last branch takes whatever is left to be a
// ToolMessage; a new alternative in ProviderMessage needs its own branch, or std::get throws
// there.
OrderedJson wire_message(const ProviderMessage& message) {
  OrderedJson m = OrderedJson::object();
  if (const auto* s = std::get_if<SystemMessage>(&message)) {
    m["role"] = "system";
    m["content"] = s->text;
  } else if (const auto* u = std::get_if<UserMessage>(&message)) {
    m["role"] = "user";
    m["content"] = u->text;
  } else if (const auto* a = std::get_if<AssistantMessage>(&message)) {
    m["role"] = "assistant";
    // Absent and empty content are both left out, so a message that only calls tools carries no
    // `content` key.
    if (a->content && !a->content->empty()) m["content"] = *a->content;
    if (!a->tool_calls.empty()) {
      OrderedJson calls = OrderedJson::array();
      for (const auto& c : a->tool_calls) {
        OrderedJson function = OrderedJson::object();
        function["name"] = c.name;
        function["arguments"] = c.arguments;  // the stored text, as a JSON string
        OrderedJson call = OrderedJson::object();
        call["id"] = c.id;
        call["type"] = "function";
        call["function"] = std::move(function);
        calls.push_back(std::move(call));
      }
      m["tool_calls"] = std::move(calls);
    }
  } else {
    const auto& t = std::get<ToolMessage>(message);
    m["role"] = "tool";
    m["content"] = t.content;
    // Ties the result to the assistant call sent earlier with the same `id`; the two must stay
    // equal for the service to pair them.
    m["tool_call_id"] = t.tool_call_id;
  }
  return m;
}

// Names a JSON type for the error texts below. Signed and unsigned integers share the default
// branch: 3 reads as "integer", 3.0 as "floating point".
std::string type_name(const Json& j) {
  switch (j.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean";
    case Json::value_t::string:
      return "string";
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::number_float:
      return "floating point";
    default:
      return "integer";
  }
}

// chat_step adds its own prefix to this one, so a reply without choices ends up as "OpenAI API
// error: failed to deserialize api response: missing field `choices`".
std::string deserialize_error(std::string_view what) {
  return "failed to deserialize api response: " + std::string(what);
}

// A member that must hold a string; its error names the field.
core::Result<std::string> required_string(const Json& obj, std::string_view key) {
  auto it = obj.find(key);
  if (it == obj.end()) return core::err("missing field `" + std::string(key) + "`");
  // A null member is present but not a string, so it is reported as "invalid type: null" and not
  // as a missing field.
  if (!it->is_string()) {
    return core::err("invalid type: " + type_name(*it) + ", expected a string at `" +
                     std::string(key) + "`");
  }
  return it->get<std::string>();
}

// Finds a member whose JSON type is exactly `type`; `expected` is only wording for the error. The
// returned pointer refers into `obj`, so it is good only as long as that document lives unchanged.
core::Result<const Json*> required_member(const Json& obj, std::string_view key, Json::value_t type,
                                          std::string_view expected) {
  auto it = obj.find(key);
  if (it == obj.end()) return core::err("missing field `" + std::string(key) + "`");
  if (it->type() != type) {
    return core::err("invalid type: " + type_name(*it) + ", expected " + std::string(expected) +
                     " at `" + std::string(key) + "`");
  }
  return &*it;
}

// The reply of a 2xx status: the first choice's text and tool calls;
// nullopt when `choices` is empty.
core::Result<std::optional<ChatStepResult>> read_completion(const Json& body) {
  if (!body.is_object()) {
    return core::err("invalid type: " + type_name(body) + ", expected struct ChatCompletion");
  }
  QK_ASSIGN_OR_RETURN(const Json* choices,
                      required_member(body, "choices", Json::value_t::array, "a sequence"));
  // Not a parse failure: judge passes the nullopt on as kDone, and chat_step turns it into "No
  // response from OpenAI".
  if (choices->empty()) return std::optional<ChatStepResult>();
  const Json& choice = choices->front();
  if (!choice.is_object()) {
    return core::err("invalid type: " + type_name(choice) + ", expected struct Choice");
  }
  QK_ASSIGN_OR_RETURN(const Json* message,
                      required_member(choice, "message", Json::value_t::object, "a map"));
  ChatStepResult out;
  // Absent or null content is normal for a reply that only calls tools and leaves out.text unset.
  // An empty string is kept as text.
  if (auto it = message->find("content"); it != message->end() && !it->is_null()) {
    if (!it->is_string()) {
      return core::err("invalid type: " + type_name(*it) + ", expected a string at `content`");
    }
    out.text = it->get<std::string>();
  }
  if (auto it = message->find("tool_calls"); it != message->end() && !it->is_null()) {
    if (!it->is_array()) {
      return core::err("invalid type: " + type_name(*it) + ", expected a sequence at `tool_calls`");
    }
    // One malformed call fails the whole reply, so a caller does not run part of what the model
    // asked for. `arguments` must be a string and is kept unparsed.
    for (const Json& item : *it) {
      if (!item.is_object()) {
        return core::err("invalid type: " + type_name(item) + ", expected struct ToolCall");
      }
      ToolCall call;
      QK_ASSIGN_OR_RETURN(call.id, required_string(item, "id"));
      QK_ASSIGN_OR_RETURN(const Json* function,
                          required_member(item, "function", Json::value_t::object, "a map"));
      QK_ASSIGN_OR_RETURN(call.name, required_string(*function, "name"));
      QK_ASSIGN_OR_RETURN(call.arguments, required_string(*function, "arguments"));
      out.tool_calls.push_back(std::move(call));
    }
  }
  return std::optional<ChatStepResult>(std::move(out));
}

// The text of the service's error object: "{type}: {message} (param: {}) (code: {})"
// with the parts present.
std::string api_error_text(const Json& error) {
  // Gives a field as text: strings without quotes, other values as compact JSON, so a numeric code
  // 42 reads "42". Absent and null fields give nullopt and are left out.
  auto part = [&error](std::string_view key) -> std::optional<std::string> {
    auto it = error.find(key);
    if (it == error.end() || it->is_null()) return std::nullopt;
    if (it->is_string()) return it->get<std::string>();
    return core::dump_compact(*it);
  };
  std::vector<std::string> parts;
  if (auto t = part("type")) parts.push_back(*t + ":");
  if (auto m = part("message")) parts.push_back(*m);
  if (auto p = part("param")) parts.push_back("(param: " + *p + ")");
  if (auto c = part("code")) parts.push_back("(code: " + *c + ")");
  std::string text;
  // The space goes in only once there is text before it. Type "bad_request", message "No model",
  // null param and code "x" give "bad_request: No model (code: x)".
  for (const auto& p : parts) text += (text.empty() ? "" : " ") + p;
  return text;
}

// What one attempt produced.
struct Attempt {
  // kDone and kFail end the loop in chat_step; kRetry leads to another attempt while the budget
  // lasts.
  enum class Kind { kDone, kRetry, kFail } kind;
  std::optional<ChatStepResult> result;  // kDone: nullopt for an empty `choices`
  std::string error;                     // kRetry: kept as the last error; kFail: the client's text
};

// Sorts a response by its status without doing any I/O. A 2xx is done, or fails if its body cannot
// be read; a 5xx is retried; any other status must carry an `error` object and fails for good,
// except for the 429 case below.
Attempt judge(const http::Response& res) {
  const unsigned status = res.status;
  if (status >= 200 && status <= 299) {
    auto body = internal::parse_body(res.body);
    if (!body.ok()) return {Attempt::Kind::kFail, std::nullopt, deserialize_error(body.error())};
    auto completion = read_completion(*body);
    if (!completion.ok()) {
      return {Attempt::Kind::kFail, std::nullopt, deserialize_error(completion.error())};
    }
    return {Attempt::Kind::kDone, std::move(completion).value(), {}};
  }
  if (status >= 500 && status <= 599) {
    // The body of a 5xx is not parsed, since it need not be JSON. It is made valid UTF-8 because
    // it becomes the error text if the budget runs out.
    return {Attempt::Kind::kRetry, std::nullopt, core::to_valid_utf8(res.body)};
  }
  auto body = internal::parse_body(res.body);
  if (!body.ok()) return {Attempt::Kind::kFail, std::nullopt, deserialize_error(body.error())};
  if (!body->is_object()) {
    return {Attempt::Kind::kFail, ChatStepResult{},
            deserialize_error("invalid type: " + type_name(*body) + ", expected struct ApiError")};
  }
  auto error = body->find("error");
  if (error == body->end()) {
    return {Attempt::Kind::kFail, std::nullopt, deserialize_error("missing field `error`")};
  }
  if (!error->is_object()) {
    return {Attempt::Kind::kFail, ChatStepResult{},
            deserialize_error("invalid type: " + type_name(*error) +
                              ", expected struct ApiError at `error`")};
  }
  const std::string text = api_error_text(*error);
  const std::string* type = internal::string_member(*error, "type");
  // A rate limit passes with time, so it is retried, also when the error names no type. An
  // exhausted quota does not recover by waiting, so it fails at once.
  if (status == 429 && (type == nullptr || *type != "insufficient_quota")) {
    return {Attempt::Kind::kRetry, std::nullopt, text};
  }
  return {Attempt::Kind::kFail, std::nullopt, text};
}

core::Error api_error(const std::string& text) { return core::err("OpenAI API error: " + text); }

}  // namespace

OpenAiProvider::OpenAiProvider(std::string api_key, std::string model, Backoff backoff)
    : api_key_(std::move(api_key)),
      base_url_(internal::provider_spec("openai").api_root),
      backoff_(std::move(backoff)),
      model_(std::move(model)) {}

// Builds the provider the usual way and then replaces the base URL. chat_step appends
// "/chat/completions" to it unchanged, so `base_url` should come without a trailing slash.
OpenAiProvider OpenAiProvider::with_base_url(std::string api_key, std::string model,
                                             std::string base_url, Backoff backoff) {
  OpenAiProvider p(std::move(api_key), std::move(model), std::move(backoff));
  p.base_url_ = std::move(base_url);
  return p;
}

// Builds the request once, then sends it until judge gives a final answer or the backoff budget is
// used up. The wait between attempts grows and is randomized.
asio::awaitable<core::Result<ChatStepResult>> OpenAiProvider::chat_step(
    const std::vector<ProviderMessage>& messages, const core::Json& tools) const {
  // Errors in the tool list return before any request is sent and without the "OpenAI API error"
  // prefix.
  QK_CO_ASSIGN_OR_RETURN(OrderedJson wired_tools, wire_tools(tools));
  OrderedJson wired_messages = OrderedJson::array();
  for (const auto& m : messages) wired_messages.push_back(wire_message(m));
  OrderedJson body = OrderedJson::object();
  body["messages"] = std::move(wired_messages);
  body["model"] = model_;
  body["tools"] = std::move(wired_tools);

  http::Request request =
      http::Request::post_json(base_url_ + "/chat/completions", core::dump_compact(body));
  internal::authorize(request, internal::AuthHeader::kBearer, api_key_);
  request.header("OpenAI-Beta", "assistants=v2");

  // Clock and random source can both be supplied through the Backoff, which makes the schedule
  // controllable; the defaults are made here for this call only.
  std::shared_ptr<RetryClock> clock = backoff_.clock;
  if (!clock) clock = std::make_shared<SteadyRetryClock>();
  std::function<double()> random = backoff_.random;
  if (!random) {
    // The lambda owns the engine and must be mutable, since each draw advances the engine's state.
    random = [engine = std::mt19937_64(std::random_device{}()),
              dist = std::uniform_real_distribution<double>(0.0, 1.0)]() mutable {
      return dist(engine);
    };
  }

  const auto start = clock->now();
  // Fixed before the first attempt, so time spent on requests counts against the budget as well as
  // the waits.
  const auto end = start + backoff_.budget;
  // Kept as a double so that a fractional multiplier does not lose its fractions from round to
  // round.
  double interval_ms = static_cast<double>(backoff_.initial.count());
  for (;;) {
    // Passed without std::move because later attempts send the same request again.
    auto res = co_await client_.send(request);
    // A failure to get any response ends the step at once; only responses judged kRetry are
    // repeated.
    if (!res.ok()) co_return api_error("http error: " + res.error());
    Attempt attempt = judge(*res);
    if (attempt.kind == Attempt::Kind::kFail) co_return api_error(attempt.error);
    if (attempt.kind == Attempt::Kind::kDone) {
      if (!attempt.result) co_return core::err("No response from OpenAI");
      co_return std::move(*attempt.result);
    }
    // Holds a supplied random source to the range the formula below relies on; a value outside it
    // could even give a negative wait.
    const double r = std::clamp(random(), 0.0, 1.0);
    // Spreads the wait evenly around the interval. With an interval of 500 and a randomization of
    // 0.5, r = 0 gives 250 ms, r = 0.5 gives 500 ms and r = 1 gives 750 ms.
    const double wait_ms =
        interval_ms * (1.0 - backoff_.randomization + 2.0 * backoff_.randomization * r);
    const auto wait = std::chrono::milliseconds(static_cast<std::int64_t>(wait_ms));
    const auto now = clock->now();
    // Gives up now if the wait would run past the deadline, instead of sleeping for an attempt
    // that may not happen. With 10 s left, a 12 s wait returns the last error at once, while a
    // wait ending exactly at the deadline is still taken. An attempt already under way is not cut
    // short by the budget.
    if (now >= end || now + wait > end) co_return api_error(attempt.error);
    co_await clock->sleep(wait);
    // A cancelled run stops here rather than going on with the schedule.
    auto cancelled = (co_await asio::this_coro::cancellation_state).cancelled();
    if (cancelled != asio::cancellation_type::none)
      co_return api_error("http error: request cancelled");
    // Grows the plain interval, not the randomized wait, so one short draw does not slow the
    // growth: 500 with a multiplier of 1.5 gives 750, then 1125. The cap applies before
    // randomization, so an actual wait can exceed max_interval.
    interval_ms = std::min(interval_ms * backoff_.multiplier,
                           static_cast<double>(backoff_.max_interval.count()));
  }
}

}  // namespace llm
