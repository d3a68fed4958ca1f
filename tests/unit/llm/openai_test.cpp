/*
 * Checks the OpenAI chat step against a fake HTTP server: the bytes sent, how replies and errors
 * are read, and when a request is repeated. Providers are built with a Backoff whose clock and
 * random source can be replaced, so retry waits are recorded as exact numbers instead of being
 * slept through. The cancellation test alone keeps the real clock, because it has to interrupt a
 * wait and a request that are truly in progress.
 */
#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <thread>

#include "llm/llm.h"
#include "support/fake_http_server.h"
#include "support/run_task.h"
#include "support/temp_home.h"

namespace {

using namespace std::chrono_literals;
using core::Json;
using llm::ProviderMessage;
using testing_support::FakeHttpServer;
using testing_support::FakeReply;
using testing_support::RecordedRequest;
using testing_support::run_task;

// Waits move a virtual clock; nothing really sleeps.
class VirtualClock : public llm::RetryClock {
 public:
  // Time moves only through sleep(), so a retry budget measured with this clock is used up by
  // waits and not by the time the requests take.
  std::chrono::steady_clock::time_point now() override { return now_; }
  // Records the wait before advancing the time, and finishes without suspending. The order of
  // entries in waits is therefore the order of the retries.
  boost::asio::awaitable<void> sleep(std::chrono::milliseconds d) override {
    waits.push_back(d);
    now_ += d;
    co_return;
  }
  std::vector<std::chrono::milliseconds> waits;

 private:
  std::chrono::steady_clock::time_point now_{};
};

// The arguments member is a JSON string that itself holds JSON. In this raw literal the
// backslashes are part of the reply, and the line breaks fall between tokens, where JSON permits
// them.
const char* kReply = R"({"id":"c1","object":"chat.completion","choices":[{"index":0,
  "message":{"role":"assistant","content":"Hello","tool_calls":[{"id":"call_a","type":"function",
  "function":{"name":"read_file","arguments":"{\"path\":\"/tmp\"}"}}]},"finish_reason":"stop"}],
  "usage":{"total_tokens":3}})";

class OpenAiTest : public ::testing::Test {
 protected:
  // The Backoff shares the fixture's clock, so the waits can still be read after the provider is
  // gone.
  llm::OpenAiProvider provider(const FakeHttpServer& server, std::string root_path = "/v1") {
    llm::Backoff b;
    b.clock = clock;
    b.random = [] { return 0.5; };  // no jitter: the waits are the intervals
    return llm::OpenAiProvider::with_base_url("sk-test", "gpt-4o-mini", server.url() + root_path,
                                              b);
  }
  // Taking the provider as a parameter allows a temporary: it lives until the full expression
  // ends, and run_task has finished the step by then.
  core::Result<llm::ChatStepResult> step(const llm::OpenAiProvider& p,
                                         std::vector<ProviderMessage> messages = {},
                                         Json tools = {{"tools", Json::array()}}) {
    return run_task(p.chat_step(messages, tools));
  }

  testing_support::TempHome home;
  // One clock per test. Waits add up over the providers and loop rounds that use it.
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
};

TEST_F(OpenAiTest, SendsTheExactBodyAndHeaders) {
  FakeHttpServer server([](const RecordedRequest&) { return FakeReply::json(200, kReply); });
  // An assistant message without text and calls shrinks to its role. Empty text next to a tool
  // call is left out as well, and an empty call list produces no "tool_calls" member.
  const std::vector<ProviderMessage> messages = {
      llm::SystemMessage{"sys"},
      llm::UserMessage{"hi"},
      llm::AssistantMessage{std::nullopt, {}},
      llm::AssistantMessage{"", {{"call_1", "read_file", "{\"path\": \"/a\"}"}}},
      llm::ToolMessage{"call_1", "contents"},
      llm::AssistantMessage{"done", {}},
  };
  // Only name, description and schema are passed on, so "annotations" must vanish. A tool without
  // a schema is sent with null parameters.
  const Json tools = {{"tools",
                       {{{"name", "read_file"},
                         {"description", "Reads"},
                         {"inputSchema", {{"type", "object"}}},
                         {"annotations", {{"x", 1}}}},
                        {{"name", "bare"}, {"description", "No schema"}}}}};
  auto result = step(provider(server), messages, tools);
  ASSERT_TRUE(result.ok()) << result.error();
  const RecordedRequest got = server.requests().at(0);
  EXPECT_EQ(got.method, "POST");
  EXPECT_EQ(got.target, "/v1/chat/completions");
  EXPECT_EQ(got.header("Authorization"), "Bearer sk-test");
  EXPECT_EQ(got.header("OpenAI-Beta"), "assistants=v2");
  EXPECT_EQ(got.header("Content-Type"), "application/json");
  // Compared byte for byte, with "role" ahead of "content" here. The arguments string keeps its
  // inner space, which shows that it is forwarded as text and not parsed and written again.
  EXPECT_EQ(
      got.body,
      R"({"messages":[{"role":"system","content":"sys"},{"role":"user","content":"hi"},)"
      R"({"role":"assistant"},{"role":"assistant","tool_calls":[{"id":"call_1","type":"function",)"
      R"("function":{"name":"read_file","arguments":"{\"path\": \"/a\"}"}}]},)"
      R"({"role":"tool","content":"contents","tool_call_id":"call_1"},)"
      R"({"role":"assistant","content":"done"}],"model":"gpt-4o-mini",)"
      R"("tools":[{"type":"function","function":{"name":"read_file","description":"Reads",)"
      R"("parameters":{"type":"object"}}},{"type":"function","function":{"name":"bare",)"
      R"("description":"No schema","parameters":null}}]})");
}

// The request path is the base URL's path plus "/chat/completions", so a different root needs no
// other change. An empty tool list is still sent as [].
TEST_F(OpenAiTest, OpenRouterUsesItsRootAndTheSameHeaders) {
  FakeHttpServer server([](const RecordedRequest&) { return FakeReply::json(200, kReply); });
  auto result = step(provider(server, "/api/v1"), {llm::UserMessage{"x"}});
  ASSERT_TRUE(result.ok()) << result.error();
  const RecordedRequest got = server.requests().at(0);
  EXPECT_EQ(got.target, "/api/v1/chat/completions");
  EXPECT_EQ(got.header("OpenAI-Beta"), "assistants=v2");
  EXPECT_EQ(got.body,
            R"({"messages":[{"role":"user","content":"x"}],"model":"gpt-4o-mini","tools":[]})");
}

TEST_F(OpenAiTest, ReadsTheFirstChoice) {
  struct Case {
    std::string name, body;
    std::optional<std::string> want_text;
    std::vector<llm::ToolCall> want_calls;
  };
  // Later choices are ignored even when the first has null content, so "2nd" must not appear.
  // Arguments lose one level of JSON string escaping and are otherwise untouched, which lets
  // invalid JSON such as "not json" through to the caller.
  const Case cases[] = {
      {"text and tool calls", kReply, "Hello", {{"call_a", "read_file", R"({"path":"/tmp"})"}}},
      {"null content, no calls",
       R"({"choices":[{"message":{"role":"assistant","content":null}},{"message":{"content":"2nd"}}]})",
       std::nullopt,
       {}},
      {"arguments kept as received",
       R"({"choices":[{"message":{"tool_calls":[{"id":"x","type":"function","function":{"name":"n","arguments":"not json"}}]}}]})",
       std::nullopt,
       {{"x", "n", "not json"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHttpServer server([&](const RecordedRequest&) { return FakeReply::json(200, c.body); });
    auto result = step(provider(server));
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->text, c.want_text);
    EXPECT_EQ(result->tool_calls, c.want_calls);
  }
}

TEST_F(OpenAiTest, RefusesBadToolsBeforeSending) {
  struct Case {
    std::string name;
    Json tools;
    std::string want;
  };
  // Brace depth decides the JSON type here: {{"name", "x"}} is an object, and one more level makes
  // it an array holding that object. A name of the wrong type is reported like a missing one.
  const Case cases[] = {
      {"no tools member", Json::object(), "Invalid tools format"},
      {"tools is an object", {{"tools", {{"name", "x"}}}}, "Invalid tools format"},
      {"tool without name", {{"tools", {{{"description", "d"}}}}}, "Tool missing name"},
      {"name not a string",
       {{"tools", {{{"name", 3}, {"description", "d"}}}}},
       "Tool missing name"},
      {"tool without description", {{"tools", {{{"name", "x"}}}}}, "Tool missing description"},
  };
  FakeHttpServer server([](const RecordedRequest&) { return FakeReply::json(200, kReply); });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = step(provider(server), {llm::UserMessage{"x"}}, c.tools);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.want);
  }
  // The server would have answered with a good reply, so an empty request list proves that the
  // check happens before anything is sent.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(OpenAiTest, FailsAtOnceOnErrorsThatAreNotRetried) {
  struct Case {
    std::string name;
    FakeReply reply;
    std::string want;
  };
  // The error text is built as type, message, param and code, leaving out parts that are null or
  // absent: with just a message it is "Bad" alone. A 429 is normally retried, but not when it
  // reports insufficient quota or when its body is not JSON. A successful status with an unusable
  // body is final too.
  const Case cases[] = {
      {"401 error object",
       FakeReply::json(
           401,
           R"({"error":{"message":"Incorrect API key provided.","type":"invalid_request_error","param":null,"code":"invalid_api_key"}})"),
       "OpenAI API error: invalid_request_error: Incorrect API key provided. (code: "
       "invalid_api_key)"},
      {"429 insufficient quota",
       FakeReply::json(
           429,
           R"({"error":{"message":"You exceeded your current quota.","type":"insufficient_quota","param":"p","code":"insufficient_quota"}})"),
       "OpenAI API error: insufficient_quota: You exceeded your current quota. (param: p) (code: "
       "insufficient_quota)"},
      {"only a message", FakeReply::json(400, R"({"error":{"message":"Bad"}})"),
       "OpenAI API error: Bad"},
      {"not JSON", FakeReply::text(404, "<html>nope</html>", "text/html"),
       "OpenAI API error: failed to deserialize api response: syntax error at line 1 column 1"},
      {"JSON without error", FakeReply::json(403, R"({"detail":"x"})"),
       "OpenAI API error: failed to deserialize api response: missing field `error`"},
      {"429 not JSON", FakeReply::text(429, "slow down", "text/plain"),
       "OpenAI API error: failed to deserialize api response: syntax error at line 1 column 1"},
      {"empty choices", FakeReply::json(200, R"({"choices":[]})"), "No response from OpenAI"},
      {"2xx without choices", FakeReply::json(200, R"({"id":"x"})"),
       "OpenAI API error: failed to deserialize api response: missing field `choices`"},
      {"2xx HTML", FakeReply::text(200, "<html>", "text/html"),
       "OpenAI API error: failed to deserialize api response: syntax error at line 1 column 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHttpServer server([&](const RecordedRequest&) { return c.reply; });
    auto result = step(provider(server));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.want);
    EXPECT_EQ(server.requests().size(), 1u);
  }
  // The clock is shared by the whole loop, so this covers all the cases at once.
  EXPECT_TRUE(clock->waits.empty());
}

TEST_F(OpenAiTest, ConnectionFailureIsAnHttpError) {
  const auto port = std::to_string(testing_support::unused_port());
  // With the virtual clock, a wait would cost no real time here.
  llm::Backoff b;
  b.clock = clock;
  auto p = llm::OpenAiProvider::with_base_url("k", "m", "http://127.0.0.1:" + port + "/v1", b);
  auto result = step(p);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "OpenAI API error: http error: failed to connect to 127.0.0.1:" + port +
                                ": Connection refused");
}

// Two kinds of 429 body, with and without a type, and a plain-text 502 are each followed by
// another attempt. Four attempts have three waits between them, each half as long again as the one
// before: 500, 750, 1125 ms.
TEST_F(OpenAiTest, RetriesRateLimitsAndServerErrorsUntilSuccess) {
  int calls = 0;
  FakeHttpServer server([&](const RecordedRequest&) {
    ++calls;
    if (calls == 1)
      return FakeReply::json(429, R"({"error":{"message":"Rate limit","type":"requests"}})");
    if (calls == 2) return FakeReply::json(429, R"({"error":{"message":"Rate limit, no type"}})");
    if (calls == 3) return FakeReply::text(502, "bad gateway", "text/plain");
    return FakeReply::json(200, kReply);
  });
  auto result = step(provider(server));
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->text, "Hello");
  EXPECT_EQ(server.requests().size(), 4u);
  EXPECT_EQ(clock->waits, (std::vector<std::chrono::milliseconds>{500ms, 750ms, 1125ms}));
}

TEST_F(OpenAiTest, ServerErrorsUntilTheBudgetEndsGiveTheLastBody) {
  int calls = 0;
  // The running number tells which attempt's body ends up in the error, and the stray byte 0xFF
  // makes that body invalid UTF-8.
  FakeHttpServer server([&](const RecordedRequest&) {
    ++calls;
    return FakeReply::text(503, "overloaded #" + std::to_string(calls) + " \xFF", "text/plain");
  });
  auto result = step(provider(server));
  ASSERT_FALSE(result.ok());
  const auto n = server.requests().size();
  // The last body is reported as it came, without the JSON parse that other errors go through,
  // except that the invalid byte is replaced by U+FFFD, which is EF BF BD in UTF-8.
  EXPECT_EQ(result.error(), "OpenAI API error: overloaded #" + std::to_string(n) + " \xEF\xBF\xBD");
  // Intervals grow by half up to the 60 s cap, and no wait ends past 900 s.
  ASSERT_EQ(clock->waits.size() + 1, n);
  std::chrono::milliseconds total{0};
  // Kept as a double because growth uses the unrounded value, while the recorded wait is cut to
  // whole milliseconds: 1687.5 is recorded as 1687, and the next is 2531.25, so 2531. Growing from
  // 1687 would give 2530.
  double interval = 500;
  for (const auto& w : clock->waits) {
    EXPECT_EQ(w.count(), static_cast<std::int64_t>(interval));
    interval = std::min(interval * 1.5, 60000.0);
    total += w;
  }
  EXPECT_LE(total, 900s);
  // After the loop, interval is the wait that was not taken, and it must not have fitted, so
  // giving up early fails as well. Worked through: 12 growing waits take about 128.7 s and 12 more
  // of 60 s bring the total to about 848.7 s; another 60 s would pass 900 s. That makes 25
  // requests.
  EXPECT_GT(total + std::chrono::milliseconds(static_cast<std::int64_t>(interval)), 900s);
  EXPECT_EQ(clock->waits.back(), 60s);
}

TEST_F(OpenAiTest, WaitsAreJitteredByHalfTheInterval) {
  // The two ends of the random range. The wait behaves as interval * (0.5 + r): 500 ms becomes 250
  // for 0 and 750 for 1, and the 0.5 used by the fixture leaves it unchanged.
  for (double r : {0.0, 1.0}) {
    SCOPED_TRACE(r);
    int calls = 0;
    FakeHttpServer server([&](const RecordedRequest&) {
      return ++calls == 1 ? FakeReply::text(500, "x", "text/plain") : FakeReply::json(200, kReply);
    });
    // A separate clock per round, since the comparison below expects exactly one recorded wait.
    auto fresh = std::make_shared<VirtualClock>();
    llm::Backoff b;
    b.clock = fresh;
    b.random = [r] { return r; };
    auto p = llm::OpenAiProvider::with_base_url("k", "m", server.url() + "/v1", b);
    auto result = step(p);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(fresh->waits, (std::vector<std::chrono::milliseconds>{r == 0.0 ? 250ms : 750ms}));
  }
}

TEST_F(OpenAiTest, CancellingAStepClosesItsConnection) {
  using namespace boost::asio::experimental::awaitable_operators;
  int calls = 0;
  FakeHttpServer server([&](const RecordedRequest&) {
    return ++calls == 1 ? FakeReply::text(503, "busy", "text/plain") : FakeReply::hang();
  });
  // The real clock: the first wait is about 500 ms, then the second attempt hangs.
  llm::Backoff b;
  // Fixing the random value keeps the first wait near 500 ms, on which both stop times below
  // depend.
  b.random = [] { return 0.5; };
  auto p = llm::OpenAiProvider::with_base_url("k", "m", server.url() + "/v1", b);
  const Json tools = {{"tools", Json::array()}};
  const std::vector<ProviderMessage> messages = {llm::UserMessage{"x"}};
  // 200 ms falls well inside the first wait; 900 ms leaves about 400 ms after it for the second
  // attempt to be under way.
  for (auto stop_after : {200ms, 900ms}) {  // during the wait, during the hanging attempt
    SCOPED_TRACE(stop_after.count());
    // Starts the sequence again, so that the second round also gets the 503 first and then the
    // hang.
    calls = 0;
    const auto start = std::chrono::steady_clock::now();
    // The coroutine reads the lambda's captures, so the lambda must exist until it ends. It does,
    // because run_task returns before the temporary is destroyed.
    const int which = run_task([&]() -> boost::asio::awaitable<int> {
      boost::asio::steady_timer stop(co_await boost::asio::this_coro::executor, stop_after);
      // The || operator cancels the loser and waits for it to wind down before yielding a variant;
      // index 1 means the timer won. A step that ignored cancellation would therefore hold up this
      // line.
      auto r =
          co_await (p.chat_step(messages, tools) || stop.async_wait(boost::asio::use_awaitable));
      co_return static_cast<int>(r.index());
    }());
    EXPECT_EQ(which, 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, stop_after + 500ms);
    // The server may notice a closed connection a little later than the client closes it, so poll
    // for up to 300 * 10 ms = 3 s.
    for (int i = 0; i < 300 && server.finished() < server.connections(); ++i) {
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(server.finished(), server.connections());  // no connection left open
  }
}

}  // namespace
