// McpManager and the stdio transport against real child processes: the
// misbehaving test server (tests/peers/misbehaving/stdio.js) and the real
// MCP servers from npm.
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "mcp_fixture.h"
#include "support/proc_scan.h"

namespace mcp_multi {
namespace {

using namespace std::chrono_literals;
using mcp_test::McpFixture;
using mcp_test::misbehaving;

class ManagerTest : public McpFixture {
 protected:
  ~ManagerTest() override { (void)run(mcp.stop_all()); }

  core::Result<std::string> start() { return run(mcp.start_all(config_path())); }
  std::string call_text(const std::string& tool, core::Json args) {
    auto r = run(mcp.find_and_call_tool(tool, std::move(args)));
    if (!r.ok()) return "error: " + r.error();
    if (!r->response.result) return "no result";
    return (*r->response.result)["content"][0]["text"].get<std::string>();
  }

  McpManager mcp;
};

TEST_F(ManagerTest, StartReportNamesEachServer) {
  struct Case {
    const char* name;
    core::Json servers;
    bool ok;
    std::string want;
  } cases[] = {
      {"empty configuration", core::Json::object(), true, "MCP Servers started:\n"},
      {"one good server",
       {{"a", misbehaving("good", "Shouting")}},
       true,
       "MCP Servers started:\n✅ a: Shouting"},
      {"no description", {{"a", misbehaving("good")}}, true, "MCP Servers started:\n✅ a: "},
      {"one of two fails",
       {{"a", misbehaving("good")}, {"b", {{"command", "/nonexistent/server"}}}},
       false,
       "❌ b: Failed to start MCP server 'b': No such file or directory (os error 2)"},
      {"initialize error",
       {{"a", misbehaving("init-error")}},
       false,
       "❌ a: Failed to initialize MCP server 'a'"},
      {"exits during the handshake",
       {{"a", misbehaving("exit-init")}},
       false,
       "❌ a: Failed to parse response: EOF while parsing at line 1 column 1 | Line: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    McpManager fresh;
    write_config(c.servers);
    auto r = run(fresh.start_all(config_path()));
    EXPECT_EQ(r.ok(), c.ok);
    EXPECT_EQ(r.ok() ? r.value() : r.error(), c.want);
    EXPECT_TRUE(run(fresh.stop_all()).ok());
  }
}

TEST_F(ManagerTest, LoadErrorsEndTheStartBeforeAnyServer) {
  EXPECT_EQ(start().error(), "Failed to read config: No such file or directory (os error 2)");
  testing_support::write_file(config_path(), "{}");
  EXPECT_EQ(start().error(), "Failed to parse config: missing field `mcpServers`");
  write_config({{"a", misbehaving("good")}, {"z", {{"transport", "http"}, {"command", "x"}}}});
  EXPECT_EQ(start().error(), "MCP server 'z' uses http transport but has no url");
  // The entry visited before the bad one stays loaded but was not started.
  auto h = run(mcp.status());
  EXPECT_EQ(h.servers_total, 1u);
  EXPECT_EQ(h.servers_started, 0u);
}

// A start nobody waits for (the tray's restart) still leaves its outcome for
// the health check: the latest start's file and error text, cleared once a
// start goes through.
TEST_F(ManagerTest, StatusTellsHowTheLatestStartWent) {
  EXPECT_EQ(run(mcp.status()).config_path, "");
  EXPECT_EQ(run(mcp.status()).start_error, "");
  struct Case {
    const char* name;
    std::optional<std::string> file;  // nullopt: no file
    std::string error;
  } cases[] = {
      {"no file", std::nullopt, "Failed to read config: No such file or directory (os error 2)"},
      {"a good server", R"({"mcpServers": {"a": )" + misbehaving("good").dump() + "}}", ""},
      {"broken meanwhile", R"({"mcpServers": {"a": 1,}})", "Failed to parse config: "},
      {"mended again", R"({"mcpServers": {"a": )" + misbehaving("good").dump() + "}}", ""},
      {"a server that fails", R"({"mcpServers": {"b": {"command": "/nonexistent/server"}}})",
       "❌ b: Failed to start MCP server 'b'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(config_path());
    if (c.file) testing_support::write_file(config_path(), *c.file);
    auto started = start();
    auto h = run(mcp.status());
    EXPECT_EQ(h.config_path, config_path());
    EXPECT_EQ(h.start_error, started.ok() ? "" : started.error());
    EXPECT_EQ(h.start_error.substr(0, c.error.size()), c.error);
  }
}

TEST_F(ManagerTest, ListsToolsAndCallsThemThroughTheIndex) {
  write_config(
      {{"b", misbehaving("good")}, {"a", misbehaving("list-error")}, {"c", misbehaving("notify")}});
  ASSERT_TRUE(start().ok());
  auto catalog = run(mcp.list_all_tools());
  ASSERT_TRUE(catalog.ok());
  // "a" answered tools/list with an error: it is left out.
  EXPECT_EQ(core::dump_compact(*catalog).substr(0, 20), R"({"b":{"tools":[{"des)");
  EXPECT_FALSE(catalog->contains("a"));
  EXPECT_TRUE(catalog->contains("c"));
  EXPECT_EQ(call_text("shout", {{"text", "hi"}}), "HI");
  EXPECT_EQ(call_text("nope", core::Json::object()),
            "error: Tool 'nope' not found in any MCP server");
  auto h = run(mcp.status());
  EXPECT_EQ(h.servers_total, 3u);
  EXPECT_EQ(h.servers_started, 3u);
  EXPECT_EQ(h.tools, 1u);
}

TEST_F(ManagerTest, ToolCallWithoutListingFindsTheToolFirst) {
  write_config({{"a", misbehaving("good")}});
  ASSERT_TRUE(start().ok());
  EXPECT_EQ(call_text("shout", {{"text", "quiet"}}), "QUIET");
}

TEST_F(ManagerTest, StartingTwiceKeepsTheRunningProcess) {
  write_config({{"a", misbehaving("good")}});
  ASSERT_TRUE(start().ok());
  const auto before = testing_support::children_of(::getpid());
  ASSERT_TRUE(start().ok());
  const auto after = testing_support::children_of(::getpid());
  ASSERT_EQ(before.size(), 1u);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(before[0].pid, after[0].pid);
}

TEST_F(ManagerTest, StopKillsTheWholeProcessGroupAndReaps) {
  const std::string marker = "quill-marker-" + std::to_string(::getpid());
  core::Json launcher = misbehaving("spawn");
  launcher["args"].push_back(marker);
  write_config({{"a", launcher}});
  ASSERT_TRUE(start().ok());
  EXPECT_EQ(call_text("shout", {{"text", "x"}}), "X");
  EXPECT_EQ(testing_support::processes_with(marker).size(), 2u);  // launcher and grandchild
  ASSERT_TRUE(run(mcp.stop_all()).ok());
  EXPECT_TRUE(testing_support::processes_with(marker).empty());
  EXPECT_TRUE(testing_support::children_of(::getpid()).empty());
  EXPECT_EQ(run(mcp.status()).servers_started, 0u);
  // Stopped servers stay loaded and start again.
  ASSERT_TRUE(start().ok());
  EXPECT_EQ(call_text("shout", {{"text", "y"}}), "Y");
}

// A server killed from outside, or its keeper killed: the server is no
// longer counted as started, its tools no longer as tools, and a call of
// one of its tools says that it has stopped, before and after a new
// listing. The other server goes on. A restart brings it back.
TEST_F(ManagerTest, KilledServerOrKeeperIsNotCountedAndItsCallsSaySo) {
  for (const bool keeper : {false, true}) {
    SCOPED_TRACE(keeper ? "keeper killed" : "server killed");
    McpManager m;
    write_config(
        {{"a", misbehaving("good", "", {"whisper"})}, {"b", misbehaving("good", "", {"hum"})}});
    ASSERT_TRUE(run(m.start_all(config_path())).ok());
    ASSERT_TRUE(run(m.list_all_tools()).ok());
    auto h = run(m.status());
    ASSERT_EQ(h.servers_started, 2u);
    ASSERT_EQ(h.tools, 3u);  // shout is offered by both: one index entry
    // Our children are the keepers; each keeper's child is its server.
    std::optional<pid_t> victim;
    for (const auto& k : testing_support::children_of(::getpid())) {
      for (const auto& server : testing_support::children_of(k.pid)) {
        if (server.cmdline.find("whisper") != std::string::npos)
          victim = keeper ? k.pid : server.pid;
      }
    }
    ASSERT_TRUE(victim);
    ASSERT_EQ(::kill(*victim, SIGKILL), 0);
    ASSERT_TRUE(mcp_test::eventually([&] { return run(m.status()).servers_started == 1u; }));
    const auto call = [&](const std::string& tool) {
      auto r = run(m.find_and_call_tool(tool, {{"text", "hi"}}));
      if (!r.ok()) return "error: " + r.error();
      return r->server + ": " + (*r->response.result)["content"][0]["text"].get<std::string>();
    };
    const std::string stopped = "error: MCP server 'a' has stopped; restart the MCP servers";
    EXPECT_EQ(call("whisper"), stopped);
    EXPECT_EQ(call("hum"), "b: HI");
    ASSERT_TRUE(run(m.list_all_tools()).ok());
    EXPECT_EQ(call("whisper"), stopped);
    h = run(m.status());
    EXPECT_EQ(h.servers_total, 2u);
    EXPECT_EQ(h.servers_started, 1u);
    EXPECT_EQ(h.tools, 2u);  // shout (from b) and hum
    EXPECT_EQ(call("shout"), "b: HI");
    // The tray's restart: stop all, start all.
    ASSERT_TRUE(run(m.stop_all()).ok());
    ASSERT_TRUE(run(m.start_all(config_path())).ok());
    EXPECT_EQ(run(m.status()).servers_started, 2u);
    EXPECT_EQ(call("whisper"), "a: HI");
    ASSERT_TRUE(run(m.stop_all()).ok());
  }
}

// The 100 ms pause after the starts runs beside them: a start lasts as long
// as its server's handshake or the pause, whichever is longer, not their sum.
// The server is a shell that answers initialize after a set delay, so the
// handshake's length hardly depends on the machine's load; each length is
// the shortest of five tries.
TEST_F(ManagerTest, StartPausesBesideTheHandshakeNotAfterIt) {
  const std::string script =
      "read -r line; sleep \"$1\"; "
      "printf '%s\\n' '{\"jsonrpc\":\"2.0\",\"id\":0,\"result\":{}}'; cat >/dev/null";
  const auto shortest = [](auto&& once) {
    auto best = std::chrono::steady_clock::duration::max();
    for (int i = 0; i < 5; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      once();
      best = std::min(best, std::chrono::steady_clock::now() - t0);
    }
    return best;
  };
  for (const char* delay : {"0", "0.25"}) {
    SCOPED_TRACE(std::string("initialize answered after ") + delay + " s");
    const core::Json entry{{"command", "sh"}, {"args", {"-c", script, "sh", delay}}};
    write_config({{"a", entry}});
    const auto bare = shortest([&] {
      McpServer s = *build_server("a", *read_server_config(core::JsonValue::from(entry)));
      ASSERT_TRUE(run(s.start()).ok());
      ASSERT_TRUE(run(s.stop()).ok());
    });
    // A manager of its own: a loaded entry stays as it was loaded.
    McpManager fresh;
    const auto started = shortest([&] {
      ASSERT_EQ(run(fresh.start_all(config_path())).value(), "MCP Servers started:\n✅ a: ");
      ASSERT_TRUE(run(fresh.stop_all()).ok());
    });
    // A stop is in both; it costs the same in each.
    EXPECT_GE(started, 100ms);
    EXPECT_LE(started, std::max<std::chrono::steady_clock::duration>(bare, 100ms) + 60ms)
        << "bare handshake " << std::chrono::duration_cast<std::chrono::milliseconds>(bare).count()
        << " ms, start " << std::chrono::duration_cast<std::chrono::milliseconds>(started).count()
        << " ms";
  }
}

// One server used directly, without the manager.
class ServerTest : public McpFixture {
 protected:
  McpServer make(const std::string& mode) {
    auto entry = read_server_config(core::JsonValue::from(misbehaving(mode)));
    return *build_server(mode, *entry);
  }
  static McpRequest request(const std::string& method, const std::string& text = "") {
    McpRequest r;
    r.method = method;
    if (method == "tools/call") {
      r.id = 2;
      r.params = core::Json{{"arguments", {{"text", text}}}, {"name", "shout"}};
    } else {
      r.id = 1;
    }
    return r;
  }
  static std::string text_of(const core::Result<McpResponse>& r) {
    if (!r.ok()) return "error: " + r.error();
    if (!r->result) return "no result";
    return (*r->result)["content"][0]["text"].get<std::string>();
  }
};

TEST_F(ServerTest, BadRepliesGiveTheExchangeErrors) {
  struct Case {
    const char* mode;
    const char* method;
    std::string want;
  } cases[] = {
      {"garbage", "tools/list",
       "error: Failed to parse response: syntax error at line 1 column 2 | Line: this is not "
       "json\n"},
      {"nonobject", "tools/list",
       "error: Failed to parse response: invalid type: integer, expected a string at `jsonrpc` | "
       "Line: [1,2,3]\n"},
      {"exit-call", "tools/call",
       "error: Failed to parse response: EOF while parsing at line 1 column 1 | Line: "},
      {"chatty", "tools/call", "LOUD"},
      {"notify", "tools/call", "LOUD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    McpServer s = make(c.mode);
    ASSERT_TRUE(run(s.start()).ok());
    auto r = run(s.send_request(request(c.method, "loud")));
    EXPECT_EQ(text_of(r), c.want);
    // A server that exited is no longer running once its keeper has ended.
    const bool exits = std::string(c.mode) == "exit-call";
    EXPECT_TRUE(mcp_test::eventually([&] { return run(s.is_running()) != exits; }));
    EXPECT_TRUE(run(s.stop()).ok());
  }
}

TEST_F(ServerTest, ListErrorIsAReplyNotAnError) {
  McpServer s = make("list-error");
  ASSERT_TRUE(run(s.start()).ok());
  auto r = run(s.send_request(request("tools/list")));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(r->result);
  ASSERT_TRUE(r->error);
  EXPECT_EQ(r->error->message, "no tools here");
  EXPECT_TRUE(run(s.stop()).ok());
}

TEST_F(ServerTest, ExitedServerIsReapedAndNoLongerCountsAsStarted) {
  McpServer s = make("exit-call");
  ASSERT_TRUE(run(s.start()).ok());
  // The call during which the server ends says so.
  EXPECT_EQ(text_of(run(s.call_tool("shout", {{"text", "x"}}))),
            "error: MCP server 'exit-call' has stopped; restart the MCP servers");
  // No zombie stays behind even before the stop.
  EXPECT_TRUE(
      mcp_test::eventually([] { return testing_support::children_of(::getpid()).empty(); }));
  EXPECT_FALSE(run(s.is_running()));
  EXPECT_TRUE(s.process_ended());
  EXPECT_EQ(text_of(run(s.call_tool("shout", {{"text", "x"}}))),
            "error: MCP server 'exit-call' has stopped; restart the MCP servers");
  // The slot keeps the ended process: the exchange itself still fails as
  // the pipe does.
  EXPECT_EQ(text_of(run(s.send_request(request("tools/call")))),
            "error: Failed to write to stdin: Broken pipe (os error 32)");
  EXPECT_TRUE(run(s.stop()).ok());
  EXPECT_FALSE(run(s.is_running()));
  EXPECT_FALSE(s.process_ended());
}

TEST_F(ServerTest, NotStartedAndNotifications) {
  McpServer s = make("good");
  EXPECT_EQ(text_of(run(s.send_request(request("tools/list")))),
            "error: MCP server 'good' not started");
  ASSERT_TRUE(run(s.start()).ok());
  McpRequest note;
  note.id = 5;
  note.method = "notifications/cancelled";
  auto r = run(s.send_request(note));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(core::dump_compact(to_json(*r)), R"({"jsonrpc":"2.0","id":5,"result":{}})");
  EXPECT_EQ(text_of(run(s.send_request(request("tools/call", "after")))), "AFTER");
  EXPECT_TRUE(run(s.stop()).ok());
}

TEST_F(ServerTest, ConcurrentCallsToOneServerEachGetTheirOwnReply) {
  McpServer s = make("good");
  ASSERT_TRUE(run(s.start()).ok());
  std::vector<std::future<std::optional<core::Result<McpResponse>>>> calls;
  for (int i = 0; i < 8; ++i) {
    calls.push_back(spawn(s.send_request(request("tools/call", "c" + std::to_string(i)))));
  }
  for (int i = 0; i < 8; ++i) EXPECT_EQ(text_of(*calls[i].get()), "C" + std::to_string(i));
  EXPECT_TRUE(run(s.stop()).ok());
}

TEST_F(ServerTest, SilentServerTimesOutAndFreesTheLock) {
  McpServer s = make("silent");
  const auto t0 = std::chrono::steady_clock::now();
  auto started = run(s.start());
  const auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_EQ(started.ok() ? "" : started.error(), "Request timeout");
  // The one 10 s reply wait, not cut short; a second one would reach 20 s.
  // What lies between is the machine's load (a sanitizer build beside a
  // full suite adds seconds).
  EXPECT_GE(waited, 9500ms);
  EXPECT_LT(waited, 19s);
  // The failed handshake killed the process.
  EXPECT_FALSE(run(s.is_running()));
  EXPECT_TRUE(testing_support::children_of(::getpid()).empty());
}

TEST_F(ServerTest, ServerThatStopsReadingCannotHoldTheWriteForEver) {
  McpServer s = make("deaf");
  ASSERT_TRUE(run(s.start()).ok());
  // Far more than a pipe holds. Only the write wait gives this text; a held
  // write would leave the call unanswered past the failure bound.
  auto call = spawn(s.send_request(request("tools/call", std::string(4 << 20, 'x'))));
  ASSERT_EQ(call.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(text_of(*call.get()),
            "error: Failed to write to stdin: Connection timed out (os error 110)");
  // The lock is free again: the stop gets through.
  EXPECT_TRUE(run(s.stop()).ok());
}

// A stop waits for no exchange: the one in flight ends at once with a text
// that says why, and the gate of a call runs with the exchange slot held.
TEST_F(ServerTest, StopEndsTheExchangeInFlightAtOnce) {
  McpServer s = make("stuck");
  ASSERT_TRUE(run(s.start()).ok());
  std::promise<void> sending;
  auto call = spawn(s.send_request(request("tools/call", "never"), [&sending] {
    sending.set_value();
    return true;
  }));
  ASSERT_EQ(sending.get_future().wait_for(10s), std::future_status::ready);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(run(s.stop()).ok());
  ASSERT_EQ(call.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(text_of(*call.get()), "error: MCP server 'stuck' was stopped");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
  EXPECT_FALSE(run(s.is_running()));
  // A gate that says no: nothing is sent.
  McpServer good = make("good");
  ASSERT_TRUE(run(good.start()).ok());
  EXPECT_EQ(text_of(run(good.send_request(request("tools/call", "x"), [] { return false; }))),
            "error: Tool call held back before it was sent");
  EXPECT_EQ(text_of(run(good.send_request(request("tools/call", "y")))), "Y");
  EXPECT_TRUE(run(good.stop()).ok());
}

// A reply in pieces (a notification and the reply's start in one write,
// more at once, the rest when the quick wait is over), between replies
// written whole: each call gets its own reply, after a slow reply and after
// a quick one alike.
TEST_F(ServerTest, AReplyInPiecesIsJoinedHoweverLateItsPiecesCome) {
  McpServer s = make("split");
  ASSERT_TRUE(run(s.start()).ok());
  for (int i = 0; i < 6; ++i) {
    const std::string text = "piece" + std::to_string(i);
    std::string upper = text;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(text_of(run(s.send_request(request("tools/call", text)))), upper) << "call " << i;
  }
  EXPECT_TRUE(run(s.stop()).ok());
}

// Waiting for a slow tool takes no CPU to speak of: the thread sleeps for
// most of the wait rather than staying awake for it.
TEST_F(ServerTest, ASlowReplyIsWaitedForAsleep) {
  McpServer s = make("slow");
  ASSERT_TRUE(run(s.start()).ok());
  const auto cpu = [] {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
  };
  const auto cpu0 = cpu();
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(text_of(run(s.send_request(request("tools/call", "zz")))), "ZZ");
  }
  const auto wall = std::chrono::steady_clock::now() - t0;
  const auto used = cpu() - cpu0;
  // Five replies of 200 ms each; staying awake for them would use about as much CPU.
  EXPECT_GE(wall, 900ms);
  EXPECT_LT(used, wall / 10) << "CPU " << std::chrono::duration<double, std::milli>(used).count()
                             << " ms in " << std::chrono::duration<double, std::milli>(wall).count()
                             << " ms";
  EXPECT_TRUE(run(s.stop()).ok());
}

TEST_F(ServerTest, LateReplyIsNotTakenForTheNextCall) {
  McpServer s = make("late");
  ASSERT_TRUE(run(s.start()).ok());
  EXPECT_EQ(text_of(run(s.send_request(request("tools/call", "first")))), "error: Request timeout");
  // The server answers "first" at 12 s, then this call at once.
  EXPECT_EQ(text_of(run(s.send_request(request("tools/call", "second")))), "SECOND");
  EXPECT_TRUE(run(s.stop()).ok());
}

}  // namespace
}  // namespace mcp_multi
