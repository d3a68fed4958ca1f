/*
 * Runs AnthropicProvider against a local fake HTTP server and checks both directions: the request
 * it sends for a list of messages and tools, and the result or error text it makes of a reply. The
 * fixture's step() builds a provider aimed at the server, performs one chat step and waits for its
 * result. Tests give the server a handler with the canned reply, call step(), then read the
 * recorded requests.
 */
#include <gtest/gtest.h>

#include "llm/llm.h"
#include "support/fake_http_server.h"
#include "support/run_task.h"
#include "support/temp_home.h"

namespace {

using core::Json;
using llm::ProviderMessage;
using testing_support::FakeHttpServer;
using testing_support::FakeReply;
using testing_support::RecordedRequest;
using testing_support::run_task;

// The provider expects an object whose "tools" member is an array; RequestFailures shows the error
// for another shape.
const Json kNoTools = {{"tools", Json::array()}};

class AnthropicTest : public ::testing::Test {
 protected:
  core::Result<llm::ChatStepResult> step(const FakeHttpServer& server,
                                         const std::vector<ProviderMessage>& messages,
                                         const Json& tools = kNoTools) {
    // Local to this call, so run_task has to finish the coroutine before returning, which it does
    // by handing back the finished result.
    llm::AnthropicProvider p("sk-ant", "claude-x", server.url());
    return run_task(p.chat_step(messages, tools));
  }
  testing_support::TempHome home;
};

// Compares the whole body as one string, so a change in member order or defaults fails here. Of
// two system messages the last one is sent, outside the message list. An assistant turn with
// neither text nor calls becomes an empty text block, and unparsable arguments become an empty
// input object.
TEST_F(AnthropicTest, SendsTheExactBodyAndHeaders) {
  FakeHttpServer server([](const RecordedRequest&) {
    return FakeReply::json(200, R"({"content":[{"type":"text","text":"ok"}]})");
  });
  const std::vector<ProviderMessage> messages = {
      llm::SystemMessage{"first system"},
      llm::SystemMessage{"sys"},
      llm::UserMessage{"hi"},
      llm::AssistantMessage{std::nullopt, {}},
      llm::AssistantMessage{"let me look",
                            {{"t1", "read", R"({"path":"/a"})"}, {"t2", "list", "not json"}}},
      llm::ToolMessage{"t1", "A"},
      llm::ToolMessage{"t2", "B"},
      llm::ToolMessage{"t3", "C"},
      llm::UserMessage{"next"},
  };
  // The tool without a name is dropped. One with only a name is kept, with an empty description
  // and a null schema.
  const Json tools = {
      {"tools",
       {{{"name", "read"}, {"description", "Reads"}, {"inputSchema", {{"type", "object"}}}},
        {{"description", "nameless"}},
        {{"name", "plain"}}}}};
  auto result = step(server, messages, tools);
  ASSERT_TRUE(result.ok()) << result.error();
  const RecordedRequest got = server.requests().at(0);
  EXPECT_EQ(got.method, "POST");
  EXPECT_EQ(got.target, "/v1/messages");
  EXPECT_EQ(got.header("x-api-key"), "sk-ant");
  EXPECT_EQ(got.header("anthropic-version"), "2023-06-01");
  EXPECT_EQ(got.header("content-type"), "application/json");
  // The key travels in x-api-key alone.
  EXPECT_EQ(got.header("authorization"), std::nullopt);
  EXPECT_EQ(got.body,
            R"({"max_tokens":4096,"messages":[{"content":"hi","role":"user"},)"
            R"({"content":[{"text":"","type":"text"}],"role":"assistant"},)"
            R"({"content":[{"text":"let me look","type":"text"},)"
            R"({"id":"t1","input":{"path":"/a"},"name":"read","type":"tool_use"},)"
            R"({"id":"t2","input":{},"name":"list","type":"tool_use"}],"role":"assistant"},)"
            R"({"content":[{"content":"A","tool_use_id":"t1","type":"tool_result"},)"
            R"({"content":"B","tool_use_id":"t2","type":"tool_result"},)"
            R"({"content":"C","tool_use_id":"t3","type":"tool_result"}],"role":"user"},)"
            R"({"content":"next","role":"user"}],"model":"claude-x","system":"sys",)"
            R"("tools":[{"description":"Reads","input_schema":{"type":"object"},"name":"read"},)"
            R"({"description":"","input_schema":null,"name":"plain"}]})");
}

// Without a system message the member is left out altogether, not sent empty or null. An empty
// content array still counts as a successful reply.
TEST_F(AnthropicTest, NoSystemMemberWithoutSystemMessage) {
  FakeHttpServer server(
      [](const RecordedRequest&) { return FakeReply::json(200, R"({"content":[]})"); });
  auto result = step(server, {llm::UserMessage{"hi"}});
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(
      server.requests().at(0).body,
      R"({"max_tokens":4096,"messages":[{"content":"hi","role":"user"}],"model":"claude-x","tools":[]})");
}

// Text blocks are not joined: each non-empty one replaces the one before, so "first", "second", ""
// ends as "second". Tool input is written out again as compact JSON with sorted keys, and a
// missing input becomes the text "null".
TEST_F(AnthropicTest, ReadsContentBlocks) {
  struct Case {
    std::string name, body;
    std::optional<std::string> want_text;
    std::vector<llm::ToolCall> want_calls;
  };
  const Case cases[] = {
      {"last non-empty text wins, one call",
       R"({"content":[{"type":"text","text":"first"},{"type":"tool_use","id":"tu1","name":"read","input":{"b": 1, "a": [1, 2]}},{"type":"text","text":"second"},{"type":"text","text":""}]})",
       "second",
       {{"tu1", "read", R"({"a":[1,2],"b":1})"}}},
      {"only an empty text", R"({"content":[{"type":"text","text":""}]})", std::nullopt, {}},
      {"odd blocks skipped, missing fields empty",
       R"({"content":[{"type":"image"},{"text":"no type"},{"type":7},{"type":"tool_use"}],"stop_reason":"end_turn"})",
       std::nullopt,
       {{"", "", "null"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The handler holds a reference to the current case; the server is destroyed at the end of
    // each pass, before the loop moves on.
    FakeHttpServer server([&](const RecordedRequest&) { return FakeReply::json(200, c.body); });
    auto result = step(server, {llm::UserMessage{"x"}});
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->text, c.want_text);
    EXPECT_EQ(result->tool_calls, c.want_calls);
  }
}

// The body is parsed before the status is looked at, so the 502 with HTML reports a syntax error
// and not its status. Content is required only once the status is fine.
TEST_F(AnthropicTest, ErrorTexts) {
  struct Case {
    std::string name;
    FakeReply reply;
    std::string want;
  };
  const Case cases[] = {
      {"401 with message",
       FakeReply::json(
           401,
           R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})"),
       "Anthropic error (401 Unauthorized): invalid x-api-key"},
      {"401 without message", FakeReply::json(401, R"({"error":{"type":"x"}})"),
       "Anthropic error (401 Unauthorized): unknown error"},
      {"unknown status", FakeReply::json(529, R"({"error":{"message":"Overloaded"}})"),
       "Anthropic error (529 <unknown status code>): Overloaded"},
      {"502 HTML", FakeReply::text(502, "<html>bad gateway</html>", "text/html"),
       "Failed to parse Anthropic response: syntax error at line 1 column 1"},
      {"2xx without content", FakeReply::json(200, R"({"id":"msg"})"),
       "Missing content in Anthropic response"},
      {"2xx content not an array", FakeReply::json(200, R"({"content":"text"})"),
       "Missing content in Anthropic response"},
      {"body cut short", FakeReply::raw("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n{\"con"),
       "Failed to parse Anthropic response: failed to read response: partial message"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHttpServer server([&](const RecordedRequest&) { return c.reply; });
    auto result = step(server, {llm::UserMessage{"x"}});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.want);
    // Error replies are not retried.
    EXPECT_EQ(server.requests().size(), 1u);
  }
}

// Covers a connection closed without a reply, a port nobody listens on, and a malformed tool list.
TEST_F(AnthropicTest, RequestFailures) {
  FakeHttpServer server([](const RecordedRequest&) { return FakeReply::close(); });
  auto closed = step(server, {llm::UserMessage{"x"}});
  ASSERT_FALSE(closed.ok());
  // Searching backwards from position 0 tests for a prefix; the rest of the text is left open.
  EXPECT_EQ(closed.error().rfind("Anthropic request failed: failed to read response: ", 0), 0u)
      << closed.error();

  const auto port = std::to_string(testing_support::unused_port());
  llm::AnthropicProvider p("k", "m", "http://127.0.0.1:" + port);
  // chat_step takes its arguments by reference. The temporary message list lives until the end of
  // this statement, so the coroutine must be run within it and not stored for later.
  auto refused = run_task(p.chat_step({llm::UserMessage{"x"}}, kNoTools));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Anthropic request failed: failed to connect to 127.0.0.1:" + port +
                                 ": Connection refused");

  // The provider still points at the dead port, so getting this error instead of a refused
  // connection shows that the tools are checked before connecting.
  auto bad_tools = run_task(p.chat_step({llm::UserMessage{"x"}}, Json{{"tools", Json::object()}}));
  ASSERT_FALSE(bad_tools.ok());
  EXPECT_EQ(bad_tools.error(), "Invalid tools format");
}

}  // namespace
