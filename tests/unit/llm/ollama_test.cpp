/*
 * Checks the Ollama chat step, status query, model pull, base URL choice and model name comparison
 * against a fake HTTP server. The networked tests script a reply, run the coroutine to its end
 * with run_task, then compare the result and often the recorded request with exact text. The
 * fixture gives its tests a temporary home. Refused connections are provoked through a port on
 * which nothing listens, so those tests need no server.
 */
#include <gtest/gtest.h>

#include "llm/llm.h"
#include "settings/settings.h"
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

// The provider refuses a tools value without a "tools" array, so tests that don't care about tools
// pass this empty one.
const Json kNoTools = {{"tools", Json::array()}};

class OllamaTest : public ::testing::Test {
 protected:
  // The provider and the referenced arguments outlive the coroutine because run_task drives it to
  // the end before this returns.
  core::Result<llm::ChatStepResult> step(const std::string& base, std::string model,
                                         const std::vector<ProviderMessage>& messages,
                                         const Json& tools = kNoTools) {
    llm::OllamaProvider p(base, std::move(model));
    return run_task(p.chat_step(messages, tools));
  }
  testing_support::TempHome home;
};

TEST_F(OllamaTest, SendsTheExactBodyToTheChatUrl) {
  FakeHttpServer server([](const RecordedRequest&) {
    return FakeReply::json(200, R"({"message":{"role":"assistant","content":"hi"}})");
  });
  // Covers the lossy parts of the conversion: absent assistant text is sent as "", the unparsable
  // arguments "bad" become {}, and call ids are left out of the body.
  const std::vector<ProviderMessage> messages = {
      llm::SystemMessage{"sys"},
      llm::UserMessage{"hi"},
      llm::AssistantMessage{std::nullopt,
                            {{"call_0", "read", R"({"p":1})"}, {"call_1", "ls", "bad"}}},
      llm::ToolMessage{"call_0", "A"},
      llm::AssistantMessage{"text", {}},
  };
  // The nameless tool is dropped from the request, while "plain" is kept with an empty description
  // and null parameters.
  const Json tools = {
      {"tools",
       {{{"name", "read"}, {"description", "Reads"}, {"inputSchema", {{"type", "object"}}}},
        {{"description", "nameless"}},
        {{"name", "plain"}}}}};
  // Trailing slashes must be stripped however many there are, or the target would become
  // "//api/chat" or worse.
  for (const std::string suffix : {"", "/", "///"}) {
    SCOPED_TRACE(suffix);
    auto result = step(server.url() + suffix, "", messages, tools);
    ASSERT_TRUE(result.ok()) << result.error();
    // One server serves the three rounds, so the newest request is the one to check.
    const RecordedRequest got = server.requests().back();
    EXPECT_EQ(got.method, "POST");
    EXPECT_EQ(got.target, "/api/chat");
    EXPECT_EQ(got.header("content-type"), "application/json");
    EXPECT_EQ(got.header("authorization"), std::nullopt);
    // A byte-for-byte comparison, so key order matters: the keys come out alphabetically, with
    // "content" before "role".
    EXPECT_EQ(
        got.body,
        R"({"messages":[{"content":"sys","role":"system"},{"content":"hi","role":"user"},)"
        R"({"content":"","role":"assistant","tool_calls":[{"function":{"arguments":{"p":1},"name":"read"}},)"
        R"({"function":{"arguments":{},"name":"ls"}}]},{"content":"A","role":"tool"},)"
        R"({"content":"text","role":"assistant"}],"model":"","stream":false,)"
        R"("tools":[{"function":{"description":"Reads","name":"read","parameters":{"type":"object"}},"type":"function"},)"
        R"({"function":{"description":"","name":"plain","parameters":null},"type":"function"}]})");
  }
}

TEST_F(OllamaTest, ReadsTextAndNumbersToolCalls) {
  struct Case {
    std::string name, body;
    std::optional<std::string> want_text;
    std::vector<llm::ToolCall> want_calls;
  };
  // Ids come from the position in the received array, counting entries that are then dropped: the
  // nameless call uses up 0, so "a" becomes call_1 and "b" call_2. Object arguments are written
  // back as compact JSON with sorted keys, string arguments are passed on without quotes, and
  // missing ones read as "null". Empty content counts as no text.
  const Case cases[] = {
      {"empty content with calls; nameless call keeps its place",
       R"({"message":{"content":"","tool_calls":[{"function":{"arguments":{}}},)"
       R"({"function":{"name":"a","arguments":{"y": 2, "x": "1"}}},{"function":{"name":"b","arguments":"not json"}}]}})",
       std::nullopt,
       {{"call_1", "a", R"({"x":"1","y":2})"}, {"call_2", "b", "not json"}}},
      {"missing arguments",
       R"({"message":{"tool_calls":[{"function":{"name":"n"}}]}})",
       std::nullopt,
       {{"call_0", "n", "null"}}},
      {"text only", R"({"message":{"content":"answer"},"done":true})", "answer", {}},
      {"no message", R"({})", std::nullopt, {}},
      {"tool_calls not an array", R"({"message":{"content":"x","tool_calls":{}}})", "x", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHttpServer server([&](const RecordedRequest&) { return FakeReply::json(200, c.body); });
    auto result = step(server.url(), "llama3.1", {llm::UserMessage{"x"}});
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->text, c.want_text);
    EXPECT_EQ(result->tool_calls, c.want_calls);
  }
}

TEST_F(OllamaTest, ErrorTexts) {
  struct Case {
    std::string name;
    FakeReply reply;
    std::string want;
  };
  // The body is parsed before the status is looked at, so an HTML page sent with 502 yields the
  // parse error and its status is lost. The tool support hint matches without regard to case and
  // names the model as "gemma", not by the longer registry path in the reply.
  const Case cases[] = {
      {"no tool support, any case",
       FakeReply::json(400,
                       R"({"error":"registry.ollama.ai/library/gemma:2b Does Not Support TOOLS"})"),
       "Model 'gemma' doesn't support tool calling — pick a compatible model like llama3.1 or "
       "qwen2.5."},
      {"model not found", FakeReply::json(404, R"({"error":"model 'gemma' not found"})"),
       "Ollama error (404 Not Found): model 'gemma' not found"},
      {"error not a string", FakeReply::json(500, R"({"error":{"x":1}})"),
       "Ollama error (500 Internal Server Error): unknown error"},
      {"HTML error page", FakeReply::text(502, "<html/>", "text/html"),
       "Failed to parse Ollama response: syntax error at line 1 column 1"},
      {"2xx not JSON", FakeReply::text(200, "ok", "text/plain"),
       "Failed to parse Ollama response: syntax error at line 1 column 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHttpServer server([&](const RecordedRequest&) { return c.reply; });
    auto result = step(server.url(), "gemma", {llm::UserMessage{"x"}});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.want);
  }
  const auto port = std::to_string(testing_support::unused_port());
  auto refused = step("http://127.0.0.1:" + port, "m", {});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Ollama request failed: failed to connect to 127.0.0.1:" + port +
                                 ": Connection refused");
  // The port still refuses connections, yet the tools error comes back: the tools are checked
  // before a connection is tried.
  auto bad_tools = step("http://127.0.0.1:" + port, "m", {}, Json::object());
  ASSERT_FALSE(bad_tools.ok());
  EXPECT_EQ(bad_tools.error(), "Invalid tools format");
}

// ---- status and pull ------------------------------------------------------------

TEST_F(OllamaTest, ResolvesTheBaseUrl) {
  struct Case {
    std::string name;
    std::optional<std::string> given;
    std::optional<std::string> stored;  // settings' ollamaBaseUrl; nullopt: no settings file
    std::string want;
  };
  const Case cases[] = {
      {"given, trimmed", "  http://h:1/ ", "http://stored:2", "http://h:1/"},
      {"blank given falls back to the settings", " \t", " http://stored:2 ", " http://stored:2 "},
      {"absent given", std::nullopt, "http://stored:2", "http://stored:2"},
      {"blank settings give the default", "", "  ", "http://localhost:11434"},
      {"no settings file", std::nullopt, std::nullopt, "http://localhost:11434"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new home for each case keeps settings saved by an earlier one from reaching the last,
    // which needs the file to be absent.
    testing_support::TempHome own_home;
    if (c.stored) {
      settings::AppSettings s;
      s.ollama_base_url = *c.stored;
      ASSERT_TRUE(settings::save(s).ok());
    }
    EXPECT_EQ(ollama::resolve_base_url(c.given), c.want);
  }
}

TEST_F(OllamaTest, StatusReadsTheTags) {
  struct Case {
    std::string name;
    FakeReply reply;
    bool want_running;
    std::vector<std::string> want_models;
  };
  // Running requires a successful status and a JSON body; the model list may be missing or
  // malformed without changing that. A 500 reply counts as not running and its models are ignored.
  // The hanging case lasts until the query's own time limit.
  const Case cases[] = {
      {"models in order, nameless passed over",
       FakeReply::json(
           200, R"({"models":[{"size":1},{"name":"llama3.1"},{"name":7},{"name":"qwen2.5:7b"}]})"),
       true,
       {"llama3.1", "qwen2.5:7b"}},
      {"empty object", FakeReply::json(200, "{}"), true, {}},
      {"models not an array", FakeReply::json(200, R"({"models":{}})"), true, {}},
      {"error status", FakeReply::json(500, R"({"models":[{"name":"x"}]})"), false, {}},
      {"not JSON", FakeReply::text(200, "Ollama is running", "text/plain"), false, {}},
      {"never answers", FakeReply::hang(), false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHttpServer server([&](const RecordedRequest&) { return c.reply; });
    const auto status = run_task(ollama::ollama_status(server.url() + "//"));
    EXPECT_EQ(status.running, c.want_running);
    EXPECT_EQ(status.models, c.want_models);
    // Exactly one request, even for the failing cases: the status query does not retry. The
    // assertion also guards the indexing below.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].method, "GET");
    EXPECT_EQ(server.requests()[0].target, "/api/tags");
  }
  const auto json = core::dump_compact(ollama::to_json({true, {"a"}}));
  EXPECT_EQ(json, R"({"running":true,"models":["a"]})");
}

// The chunk delay of 3.5 s holds back the body, so a limit that covered just the headers would let
// the query run past it. The chunks join to valid JSON, which means the failure comes from the
// time limit and not from parsing.
TEST_F(OllamaTest, StatusIsBoundedToThreeSecondsBodyIncluded) {
  FakeHttpServer server([](const RecordedRequest&) {
    FakeReply r;
    r.chunks = {R"({"models":)", R"([]})"};
    r.chunk_delay = 3500ms;
    return r;
  });
  const auto start = std::chrono::steady_clock::now();
  const auto status = run_task(ollama::ollama_status(server.url()));
  EXPECT_FALSE(status.running);
  // The bound lies between the 3 s limit and the 3.5 s delay, leaving 400 ms for scheduling.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3400ms);
}

TEST_F(OllamaTest, PullTexts) {
  struct Case {
    std::string name;
    FakeReply reply;
    bool want_ok;
    std::string want;
  };
  // An "error" member makes the pull fail even with status 200, and its text is then passed on
  // bare. With a failing status the same member gets the "Pull failed" prefix, or "unknown error"
  // stands in when it is missing.
  const Case cases[] = {
      {"pulled", FakeReply::json(200, R"({"status":"success"})"), true,
       "Model 'llama3.1:8b' pulled successfully"},
      {"2xx with error",
       FakeReply::json(200, R"({"error":"pull model manifest: file does not exist"})"), false,
       "pull model manifest: file does not exist"},
      {"refused with error", FakeReply::json(500, R"({"error":"boom"})"), false,
       "Pull failed (500 Internal Server Error): boom"},
      {"refused without error", FakeReply::json(404, R"({})"), false,
       "Pull failed (404 Not Found): unknown error"},
      {"HTML error page", FakeReply::text(502, "<html>", "text/html"), false,
       "Failed to parse Ollama response: syntax error at line 1 column 1"},
      {"HTML with 200", FakeReply::text(200, "<html>", "text/html"), false,
       "Failed to parse Ollama response: syntax error at line 1 column 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHttpServer server([&](const RecordedRequest&) { return c.reply; });
    auto result = run_task(ollama::ollama_pull("llama3.1:8b", server.url() + "/"));
    // This must stop the test on a mismatch, since the next line reads the value or the error
    // according to want_ok.
    ASSERT_EQ(result.ok(), c.want_ok);
    EXPECT_EQ(c.want_ok ? result.value() : result.error(), c.want);
    const RecordedRequest got = server.requests().at(0);
    EXPECT_EQ(got.method, "POST");
    EXPECT_EQ(got.target, "/api/pull");
    EXPECT_EQ(got.header("content-type"), "application/json");
    EXPECT_EQ(got.body, R"({"name":"llama3.1:8b","stream":false})");
  }
  const auto port = std::to_string(testing_support::unused_port());
  auto refused = run_task(ollama::ollama_pull("m", "http://127.0.0.1:" + port));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Ollama request failed: failed to connect to 127.0.0.1:" + port +
                                 ": Connection refused");
}

TEST(OllamaModelNames, AMissingTagReadsAsLatest) {
  struct Case {
    const char* installed;
    const char* wanted;
    bool same;
  };
  // A missing tag is filled in on either side before an exact, case-sensitive comparison, so
  // "llama3.1:late" is no prefix match for "latest". A colon before the last slash belongs to a
  // port: "localhost:5000/tool" has no tag and equals "localhost:5000/tool:latest", but not ":v2".
  const Case cases[] = {
      {"llama3.1:latest", "llama3.1", true},
      {"llama3.1", "llama3.1:latest", true},
      {"llama3.1", "llama3.1", true},
      {"llama3.1:8b", "llama3.1:8b", true},
      {"llama3.1:8b", "llama3.1", false},
      {"llama3.1:latest", "llama3", false},
      {"llama3.1:latest", "llama3.1:late", false},
      {"Llama3.1:latest", "llama3.1", false},
      {"me/tool:latest", "me/tool", true},
      {"localhost:5000/tool:latest", "localhost:5000/tool", true},
      {"localhost:5000/tool", "localhost:5000/tool:latest", true},
      {"localhost:5000/tool:v2", "localhost:5000/tool", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.installed) + " / " + c.wanted);
    EXPECT_EQ(ollama::same_model(c.installed, c.wanted), c.same);
  }
}

}  // namespace
