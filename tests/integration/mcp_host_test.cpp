// MCP servers through the real binary (`quillark --ipc-stdio`): the
// reference server over stdio and over streamable HTTP, misbehaving servers,
// and no process left behind after many start/stop cycles.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "support/host_process.h"
#include "support/node_server.h"
#include "support/proc_scan.h"
#include "support/temp_home.h"

namespace {

using namespace std::chrono_literals;
using testing_support::HostProcess;
using testing_support::NodeServer;
using testing_support::OJson;
using testing_support::peers_dir;
using testing_support::TempHome;
namespace fs = std::filesystem;

std::string everything_script() {
  return peers_dir() + "/node_modules/@modelcontextprotocol/server-everything/dist/index.js";
}
OJson misbehaving(const std::string& mode) {
  return OJson{{"command", "node"}, {"args", {peers_dir() + "/misbehaving/stdio.js", mode}}};
}
OJson web(const std::string& url) { return OJson{{"url", url}}; }

class McpHostTest : public ::testing::Test {
 protected:
  McpHostTest() { fs::create_directories(work() / "mcp-servers"); }

  fs::path work() const { return home_.path() / "work"; }
  void write_config(const OJson& servers) {
    testing_support::write_file(work() / "mcp-servers" / "config.json",
                                OJson{{"mcpServers", servers}}.dump(2));
  }
  HostProcess& host() {
    if (!host_) host_.emplace(home_.path(), std::map<std::string, std::string>{}, work());
    return *host_;
  }
  static std::string result_text(const OJson& a) {
    return a.value("ok", false) ? a["result"].get<std::string>()
                                : "error: " + a["error"].get<std::string>();
  }
  // The names of the tools of `server` in a list_mcp_tools answer.
  static std::vector<std::string> tools_of(const OJson& listing, const std::string& server) {
    std::vector<std::string> names;
    const OJson catalog = OJson::parse(listing["result"].get<std::string>());
    if (!catalog.contains(server)) return names;
    for (const auto& t : catalog[server]["tools"]) names.push_back(t["name"]);
    return names;
  }

  TempHome home_;
  std::optional<HostProcess> host_;
};

TEST_F(McpHostTest, RealServersOverStdioAndHttpWithABrokenOne) {
  NodeServer everything_http(everything_script(), {"streamableHttp"}, false);
  write_config({
      {"everything",
       {{"command", "node"},
        {"args", {everything_script(), "stdio"}},
        {"description", "Reference over stdio"}}},
      {"remote", {{"url", everything_http.url("/mcp")}, {"description", "Reference over HTTP"}}},
      {"broken", {{"command", "quill-no-such-server"}, {"description", "Missing"}}},
  });
  EXPECT_EQ(result_text(host().start_mcp_servers()),
            "error: ❌ broken: Failed to start MCP server 'broken': No such file or directory "
            "(os error 2)");
  const OJson listing = host().call("list_mcp_tools");
  ASSERT_EQ(listing["ok"], true) << listing.dump();
  const OJson catalog = OJson::parse(listing["result"].get<std::string>());
  std::vector<std::string> servers;
  for (const auto& [name, _] : catalog.items()) servers.push_back(name);
  EXPECT_EQ(servers, (std::vector<std::string>{"everything", "remote"}));
  for (const char* server : {"everything", "remote"}) {
    SCOPED_TRACE(server);
    const auto names = tools_of(listing, server);
    EXPECT_NE(std::find(names.begin(), names.end(), "echo"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "get-sum"), names.end());
  }
  EXPECT_EQ(result_text(host().call("stop_mcp_server")), "All MCP servers stopped successfully");
}

// A held session counts as started: starting again succeeds without a
// second handshake (which the server would refuse); a stop forgets the
// session and the next start handshakes anew.
TEST_F(McpHostTest, HttpServerStartedAgainStaysStarted) {
  NodeServer everything_http(everything_script(), {"streamableHttp"}, false);
  write_config({{"remote", {{"url", everything_http.url("/mcp")}, {"description", "over HTTP"}}}});
  const std::string started = "MCP Servers started:\n✅ remote: over HTTP";
  EXPECT_EQ(result_text(host().call("start_mcp_server")), started);
  EXPECT_EQ(result_text(host().call("start_mcp_server")), started);
  EXPECT_FALSE(tools_of(host().call("list_mcp_tools"), "remote").empty());
  EXPECT_EQ(result_text(host().call("stop_mcp_server")), "All MCP servers stopped successfully");
  EXPECT_EQ(result_text(host().call("start_mcp_server")), started);
  EXPECT_FALSE(tools_of(host().call("list_mcp_tools"), "remote").empty());
}

// The system reads a command or argument only up to a NUL, so such a text
// would run something else; the start refuses it at once instead.
TEST_F(McpHostTest, ACommandOrArgumentHoldingNulIsRefusedAtStart) {
  const std::string marker = "quill-nul-" + std::to_string(::getpid());
  write_config({
      {"a-command", {{"command", std::string("/bin/sleep\0-evil", 16)}, {"args", {"77"}}}},
      {"b-argument", {{"command", "/bin/sleep"}, {"args", {std::string("78\0", 3) + marker}}}},
  });
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(result_text(host().call("start_mcp_server")),
            "error: ❌ a-command: Failed to start MCP server 'a-command': nul byte found in "
            "provided data\n"
            "❌ b-argument: Failed to start MCP server 'b-argument': nul byte found in provided "
            "data");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
  EXPECT_TRUE(testing_support::children_of(host().pid()).empty());
}

TEST_F(McpHostTest, EmptyConfigurationAndNoConfiguration) {
  EXPECT_EQ(result_text(host().call("list_mcp_tools")), "{}");
  EXPECT_EQ(result_text(host().call("start_mcp_server")),
            "error: Failed to read config: No such file or directory (os error 2)");
  write_config(OJson::object());
  EXPECT_EQ(result_text(host().call("start_mcp_server")), "MCP Servers started:\n");
  EXPECT_EQ(result_text(host().call("stop_mcp_server")), "All MCP servers stopped successfully");
}

TEST_F(McpHostTest, MisbehavingServersGiveTheirErrorsAndTheHostGoesOn) {
  NodeServer peer(peers_dir() + "/misbehaving/http.js", {}, true);
  write_config({
      {"a-silent", misbehaving("silent")},
      {"b-exit-init", misbehaving("exit-init")},
      {"c-init-error", misbehaving("init-error")},
      {"d-chatty", misbehaving("chatty")},
      {"e-garbage", misbehaving("garbage")},
      {"f-404", web(peer.url("/notfound"))},
      {"g-sse-notify", web(peer.url("/sse-notify"))},
      {"h-202", web(peer.url("/accepted"))},
      {"i-sse-open", web(peer.url("/sse-open"))},
  });
  const auto t0 = std::chrono::steady_clock::now();
  const int start = host().send("start_mcp_server");
  // Meanwhile the host answers other commands: before the start's answer.
  EXPECT_EQ(host().call("get_log_path")["ok"], true);
  for (const auto& line : host().lines()) EXPECT_NE(line.value("id", OJson()), start);
  // Bounded by the slowest server's own limit (the silent one's 10 s reply
  // wait), not by the 30 s an HTTP server may take for its headers; the
  // margin is for a loaded machine.
  const OJson report = host().wait_answer(start, 40s);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 25s);
  EXPECT_EQ(
      result_text(report),
      "error: ❌ a-silent: Request timeout\n"
      "❌ b-exit-init: Failed to parse response: EOF while parsing at line 1 column 1 | Line: \n"
      "❌ c-init-error: Failed to initialize MCP server 'c-init-error'\n"
      "❌ f-404: HTTP error 404 Not Found from MCP server 'f-404'\n"
      "❌ g-sse-notify: No JSON-RPC payload in SSE stream: event: message\ndata: "
      "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/progress\"}\n\n");
  // The chatty server works; the garbage one is left out of the catalogue.
  const OJson listing = host().call("list_mcp_tools");
  EXPECT_EQ(tools_of(listing, "d-chatty"), std::vector<std::string>{"shout"});
  EXPECT_TRUE(tools_of(listing, "e-garbage").empty());
  EXPECT_EQ(tools_of(listing, "i-sse-open"), std::vector<std::string>{"whisper"});
  EXPECT_EQ(result_text(host().call("stop_mcp_server")), "All MCP servers stopped successfully");
}

TEST_F(McpHostTest, NoProcessOutlives200StartStopCycles) {
  const std::string marker = "quill-cycles-" + std::to_string(::getpid());
  OJson launcher = misbehaving("spawn");  // a launcher with a grandchild, as npx runs node
  launcher["args"].push_back(marker);
  OJson good = misbehaving("good");
  good["args"].push_back(marker);
  OJson notify = misbehaving("notify");
  notify["args"].push_back(marker);
  write_config({{"launcher", launcher}, {"good", good}, {"notify", notify}});

  // Six hundred Node starts: on a loaded machine one may miss its start-up
  // wait, and a start asked again starts only what is not running.
  for (int cycle = 0; cycle < 200; ++cycle) {
    SCOPED_TRACE(cycle);
    ASSERT_EQ(result_text(host().start_mcp_servers()),
              "MCP Servers started:\n✅ good: \n✅ launcher: \n✅ notify: ");
    ASSERT_EQ(result_text(host().call("stop_mcp_server")), "All MCP servers stopped successfully");
    if (cycle % 50 == 0 || cycle == 199) {
      EXPECT_TRUE(testing_support::children_of(host().pid()).empty());
      EXPECT_TRUE(testing_support::processes_with(marker).empty());
    }
  }
  // Servers still running when the host's input ends are stopped too.
  ASSERT_EQ(result_text(host().start_mcp_servers()).substr(0, 20), "MCP Servers started:");
  EXPECT_EQ(testing_support::processes_with(marker).size(), 4u);
  host().close_input();
  EXPECT_EQ(host().wait_exit(10s), 0);
  EXPECT_TRUE(testing_support::processes_with(marker).empty());
}

// Servers that leave processes behind: one starts a grandchild in a
// session of its own, one keeps running when its input ends. Nothing of
// theirs outlives the server's stop, the host's exit, or the host killed
// with SIGKILL.
TEST_F(McpHostTest, NothingOutlivesStopExitOrAKilledHost) {
  const struct Case {
    const char* name;
    std::function<void(HostProcess&)> let_go;
  } cases[] = {
      {"stop_mcp_server",
       [&](HostProcess& h) {
         EXPECT_EQ(result_text(h.call("stop_mcp_server")), "All MCP servers stopped successfully");
       }},
      {"end of the host's input",
       [](HostProcess& h) {
         h.close_input();
         EXPECT_EQ(h.wait_exit(30s), 0);
       }},
      {"host killed with SIGKILL",
       [](HostProcess& h) {
         ::kill(h.pid(), SIGKILL);
         EXPECT_EQ(h.wait_exit(30s), 128 + SIGKILL);
       }},
  };
  const auto count_within = [](const std::string& marker, std::size_t want) {
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    std::size_t n = 0;
    while ((n = testing_support::processes_with(marker).size()) != want &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
    return n;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string marker =
        "quill-left-" + std::to_string(::getpid()) + "-" + std::to_string(&c - cases);
    OJson daemon = misbehaving("detach");
    daemon["args"].push_back(marker);
    OJson stay = misbehaving("stay");
    stay["args"].push_back(marker);
    write_config({{"daemon", daemon}, {"stay", stay}});
    HostProcess h(home_.path(), std::map<std::string, std::string>{}, work());
    ASSERT_EQ(result_text(h.start_mcp_servers()), "MCP Servers started:\n✅ daemon: \n✅ stay: ");
    // The two servers and the daemon's grandchild.
    ASSERT_EQ(count_within(marker, 3), 3u);
    c.let_go(h);
    EXPECT_EQ(count_within(marker, 0), 0u) << "left running: " << [&] {
      std::string all;
      for (const auto& p : testing_support::processes_with(marker)) all += p.cmdline + "; ";
      return all;
    }();
    for (const auto& p : testing_support::processes_with(marker)) ::kill(p.pid, SIGKILL);
  }
}

}  // namespace
