// The HTTP transport against a misbehaving test server
// (tests/peers/misbehaving/http.js) and the real reference server in its
// streamable HTTP mode, both on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>

#include "http/client.h"
#include "mcp_fixture.h"

namespace mcp_multi {
namespace {

using namespace std::chrono_literals;
using mcp_test::McpFixture;
using mcp_test::NodeServer;

// Sends requests from a server object built as a configuration entry would be, and compares the
// outcome as one string. GoogleTest makes a new fixture for each test, so each has its own peer
// and the list of received requests starts empty.
class HttpTest : public McpFixture {
 protected:
  // The exchange ends at the 30-second bound. The two such tests are apart
  // so that their waits overlap under a parallel ctest.
  void expect_timeout_at_30s(McpServer s, McpRequest r) {
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(outcome(run(s.send_request(std::move(r)))), "error: Request timeout");
    const auto waited = std::chrono::steady_clock::now() - t0;
    // The lower bound shows that the wait was not cut short. The upper one leaves 3 s for a busy
    // machine and still rules out a second 30 s wait.
    EXPECT_GE(waited, 29s);
    EXPECT_LT(waited, 33s);
  }
  static McpServer server(const std::string& url, core::Json headers = core::Json::object()) {
    auto entry = read_server_config(core::JsonValue::from({{"url", url}, {"headers", headers}}));
    return *build_server("web", *entry);
  }
  static McpRequest request(const std::string& method) {
    McpRequest r;
    // The expected replies carry these ids: 2 for a tool call, 1 for everything else,
    // notifications included.
    r.id = method == "tools/call" ? 2 : 1;
    r.method = method;
    if (method == "tools/call") {
      r.params = core::Json{{"arguments", {{"text", "QUIET"}}}, {"name", "whisper"}};
    }
    return r;
  }
  static std::string outcome(const core::Result<McpResponse>& r) {
    // Only a failed exchange gets the "error: " prefix. A JSON-RPC error is still a reply, so it
    // is dumped as JSON like a result.
    if (!r.ok()) return "error: " + r.error();
    return core::dump_compact(to_json(*r));
  }
  core::Json seen() {
    // GET through a plain client: the test server lists what it received.
    http::Client c;
    auto r = run(c.send(http::Request::get(peer.url("/seen"))));
    return core::Json::parse(r->body);
  }

  NodeServer peer{mcp_test::http_script(), {}, true};
};

TEST_F(HttpTest, RepliesOfEveryShape) {
  // An accepted request without a reply gives an empty result under the request's own id. A 404
  // fails a request but not a notification, which expects no answer. A JSON-RPC error in the body
  // counts for more than the status 500 around it, and a redirect is reported, not followed.
  struct Case {
    const char* path;
    const char* method;
    std::string want;
  } cases[] = {
      {"/ok", "tools/list",
       R"({"jsonrpc":"2.0","id":1,"result":{"tools":[{"inputSchema":{"type":"object"},"name":"whisper"}]}})"},
      {"/accepted", "tools/list", R"({"jsonrpc":"2.0","id":1,"result":{}})"},
      {"/notfound", "tools/list", "error: HTTP error 404 Not Found from MCP server 'web'"},
      {"/notfound", "notifications/initialized", R"({"jsonrpc":"2.0","id":1,"result":{}})"},
      {"/sse-notify", "tools/list",
       "error: No JSON-RPC payload in SSE stream: event: message\ndata: "
       "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/progress\"}\n\n"},
      {"/sse-split", "tools/call",
       R"({"jsonrpc":"2.0","id":2,"result":{"content":[{"text":"quiet","type":"text"}]}})"},
      {"/sse-open", "tools/call",
       R"({"jsonrpc":"2.0","id":2,"result":{"content":[{"text":"quiet","type":"text"}]}})"},
      {"/error500", "tools/list",
       R"({"jsonrpc":"2.0","id":1,"error":{"code":-32000,"message":"boom"}})"},
      {"/redirect", "tools/list", "error: HTTP error 302 Found from MCP server 'web'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.method);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(outcome(run(server(peer.url(c.path)).send_request(request(c.method)))), c.want);
    // Far below the 30 s limit, so a reply that was handed over only when the exchange timed out
    // would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
  }
}

TEST_F(HttpTest, SessionIdIsSentUntilTheStop) {
  McpServer s = server(peer.url("/ok"), {{"Authorization", "Bearer t0ken"}});
  EXPECT_FALSE(run(s.is_running()));
  ASSERT_TRUE(run(s.start()).ok());
  EXPECT_TRUE(run(s.is_running()));
  ASSERT_TRUE(run(s.start()).ok());  // a held session: no second handshake
  EXPECT_TRUE(run(s.send_request(request("tools/list"))).ok());
  ASSERT_TRUE(run(s.stop()).ok());
  EXPECT_FALSE(run(s.is_running()));
  // After the stop a request still goes through, but without a session id, and it does not open a
  // session: the start that follows does a full handshake.
  EXPECT_TRUE(run(s.send_request(request("tools/list"))).ok());
  ASSERT_TRUE(run(s.start()).ok());

  // The first start sends two requests, the first without a session and the second with sess-1.
  // The second start sends nothing, and the listing is the third entry. The stop adds no entry;
  // the listing after it is the fourth, with no session. The last start gives the final two, the
  // second of them with the new sess-2.
  const core::Json want = core::Json::parse(R"([
    {"path": "/ok", "session": null, "auth": "Bearer t0ken"},
    {"path": "/ok", "session": "sess-1", "auth": "Bearer t0ken"},
    {"path": "/ok", "session": "sess-1", "auth": "Bearer t0ken"},
    {"path": "/ok", "session": null, "auth": "Bearer t0ken"},
    {"path": "/ok", "session": null, "auth": "Bearer t0ken"},
    {"path": "/ok", "session": "sess-2", "auth": "Bearer t0ken"}
  ])");
  EXPECT_EQ(seen(), want);
}

TEST_F(HttpTest, TransportFailures) {
  ::setenv("QK_BAD_HEADER", "a\r\nX-Injected: 1", 1);
  struct Case {
    const char* name;
    McpServer server;
    std::string want;
  } cases[] = {
      {"header value with CR LF", server(peer.url("/ok"), {{"X-Token", "${QK_BAD_HEADER}"}}),
       "error: HTTP request failed: invalid value for header X-Token"},
      {"bad header name", server(peer.url("/ok"), {{"Bad Name", "x"}}),
       "error: HTTP request failed: invalid header name: Bad Name"},
      {"refused connection", server("http://127.0.0.1:1/mcp"),
       "error: HTTP request failed: failed to connect to 127.0.0.1:1: Connection refused"},
      {"not a URL", server("not a url"), "error: HTTP request failed: invalid URL: not a url"},
  };
  // None of these servers was started: send_request works without a handshake over HTTP, so each
  // failure comes from the request itself. The refused case relies on nothing listening on port 1.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(run(c.server.send_request(request("tools/list")))), c.want);
  }
  EXPECT_EQ(seen().size(), 0u);  // nothing with a forged header reached the server
}

TEST_F(HttpTest, SilentServerTimesOutAt30Seconds) {
  expect_timeout_at_30s(server(peer.url("/silent")), request("tools/list"));
}

TEST_F(HttpTest, StalledEventStreamEndsAt30Seconds) {
  // The limit has to cover reading the event stream as well, not just the wait for a reply to
  // begin.
  expect_timeout_at_30s(server(peer.url("/stall-body")), request("tools/list"));
}

TEST_F(HttpTest, ReferenceServerOverStreamableHttp) {
  // Declared before the manager, so it is destroyed after it and the manager never outlives the
  // server it talks to.
  NodeServer everything(mcp_test::everything_script(), {"streamableHttp"}, false);
  McpManager mcp;
  write_config({{"remote", {{"url", everything.url("/mcp")}, {"description", "Reference"}}}});
  auto report = run(mcp.start_all(config_path()));
  ASSERT_TRUE(report.ok()) << report.error();
  EXPECT_EQ(*report, "MCP Servers started:\n✅ remote: Reference");
  auto catalog = run(mcp.list_all_tools());
  ASSERT_TRUE(catalog.ok());
  ASSERT_TRUE(catalog->contains("remote"));
  // The tool is found by its name alone; the caller does not say which server offers it.
  auto echo = run(mcp.find_and_call_tool("echo", {{"message", "over http"}}));
  ASSERT_TRUE(echo.ok()) << echo.error();
  EXPECT_EQ((*echo->response.result)["content"][0]["text"], "Echo: over http");
  auto health = run(mcp.status());
  EXPECT_EQ(health.servers_started, 1u);  // the server handed out a session id
  ASSERT_TRUE(run(mcp.stop_all()).ok());
  EXPECT_EQ(run(mcp.status()).servers_started, 0u);
}

}  // namespace
}  // namespace mcp_multi
