/*
 * Follows an MCP configuration from file to server objects without starting any server. The path
 * tests change the working folder and ask mcp_config_path where the file is expected. The entry
 * tests pass JSON through read_server_config and then build_server, and look at the transport
 * chosen and the text expanded from environment variables. The load tests give whole files to an
 * McpManager and count its servers through status, which shows what a failed or repeated load
 * leaves behind.
 */
#include <gtest/gtest.h>

#include "mcp_fixture.h"

namespace mcp_multi {
namespace {

using mcp_test::McpFixture;
namespace fs = std::filesystem;

class ConfigTest : public McpFixture {};

TEST_F(ConfigTest, PathDropsATrailingBuildFolderOnly) {
  // The last folder's name must be exactly "build": from work_/build the path goes up to work_,
  // while work_/mybuild keeps its own name in the path.
  fs::create_directories(work_ / "build");
  fs::create_directories(work_ / "mybuild");
  struct Case {
    const char* name;
    fs::path cwd;
    std::string want;
  } cases[] = {
      {"plain folder", work_, (work_ / "mcp-servers/config.json").string()},
      {"development folder", work_ / "build", (work_ / "mcp-servers/config.json").string()},
      {"name only ends with build", work_ / "mybuild",
       (work_ / "mybuild/mcp-servers/config.json").string()},
      {"root", "/", "/mcp-servers/config.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::current_path(c.cwd);
    auto p = mcp_config_path();
    ASSERT_TRUE(p.ok()) << p.error();
    EXPECT_EQ(*p, c.want);
  }
}

TEST_F(ConfigTest, PathFailsWithoutAWorkingFolder) {
  fs::create_directories(work_ / "gone");
  // The folder has to be entered before it is removed. Linux lets a process stay in a deleted
  // folder, and asking for its path then fails with error 2.
  fs::current_path(work_ / "gone");
  fs::remove(work_ / "gone");
  auto p = mcp_config_path();
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(p.error(), "Failed to get current directory: No such file or directory (os error 2)");
}

TEST_F(ConfigTest, BuildServerPicksTheTransport) {
  // Without a transport name, a command wins over a url. Naming http or sse picks HTTP even when a
  // command is present, and then a missing url is an error rather than a fall back to the command.
  // Naming stdio does not force it: with only a url the result is still HTTP.
  struct Case {
    const char* name;
    std::string entry;
    std::string want;  // "stdio", "http" or the error
  } cases[] = {
      {"only url", R"({"url": "http://127.0.0.1:1/mcp"})", "http"},
      {"command and url", R"({"command": "x", "url": "http://127.0.0.1:1/mcp"})", "stdio"},
      {"http with only command", R"({"transport": "http", "command": "x"})",
       "MCP server 's' uses http transport but has no url"},
      {"sse with url", R"({"transport": "sse", "command": "x", "url": "u"})", "http"},
      {"upper-case HTTP with url", R"({"transport": "HTTP", "url": "u"})", "http"},
      {"stdio named", R"({"transport": "stdio", "url": "u"})", "http"},
      {"neither", R"({"description": "d"})", "MCP server 's' has no command for stdio transport"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto entry = read_server_config(*core::parse_json(c.entry));
    ASSERT_TRUE(entry.ok()) << entry.error();
    auto s = build_server("s", *entry);
    // The kind of transport and the error text share one string, so a row that expects an error
    // also fails when a server is built.
    EXPECT_EQ(s.ok() ? (s->is_http() ? "http" : "stdio") : s.error(), c.want);
  }
}

TEST_F(ConfigTest, ExpandsCommandArgsUrlAndHeaderValuesOnly) {
  ::setenv("QK_CFG_HOST", "127.0.0.1", 1);
  ::setenv("QK_CFG_TOKEN", "sekret", 1);
  auto stdio = build_server(
      "a", *read_server_config(*core::parse_json(
               R"({"command": "${QK_CFG_HOST}/bin", "args": ["-h", "${QK_CFG_TOKEN}"]})")));
  ASSERT_TRUE(stdio.ok());
  // Index 0 of transport() is the stdio transport and index 1 the HTTP one.
  const auto& t = *std::get<0>(stdio->transport());
  EXPECT_EQ(t.command(), "127.0.0.1/bin");
  EXPECT_EQ(t.args(), (std::vector<std::string>{"-h", "sekret"}));

  // Values in env are expanded too. Two entries go in and only TOKEN comes out, so HOME from the
  // configuration is not passed on.
  auto with_env = build_server(
      "c", *read_server_config(*core::parse_json(
               R"({"command": "x", "env": {"TOKEN": "Bearer ${QK_CFG_TOKEN}", "HOME": "/"}})")));
  ASSERT_TRUE(with_env.ok());
  EXPECT_EQ(std::get<0>(with_env->transport())->env(),
            (std::vector<std::pair<std::string, std::string>>{{"TOKEN", "Bearer sekret"}}));

  auto http = build_server(
      "b",
      *read_server_config(*core::parse_json(
          R"({"url": "http://${QK_CFG_HOST}/mcp", "headers": {"X-${QK_CFG_TOKEN}": "Bearer ${QK_CFG_TOKEN}"}})")));
  ASSERT_TRUE(http.ok());
  const auto& h = *std::get<1>(http->transport());
  EXPECT_EQ(h.url(), "http://127.0.0.1/mcp");
  ASSERT_EQ(h.headers().size(), 1u);
  // Only the header's value is expanded; the variable reference in its name stays as literal text.
  EXPECT_EQ(h.headers()[0].first, "X-${QK_CFG_TOKEN}");
  EXPECT_EQ(h.headers()[0].second, "Bearer sekret");
}

TEST_F(ConfigTest, LoadReportsUnreadableFiles) {
  McpManager mcp;
  fs::create_directories(work_ / "folder.json");
  // The byte E9 followed by a quote is not a valid UTF-8 sequence, so the file is refused as text
  // before its JSON matters.
  testing_support::write_file(work_ / "latin1.json", "{\"mcpServers\": {\"\xe9\": {}}}");
  testing_support::write_file(work_ / "bad.json", "{\"mcpServers\": 3}");
  struct Case {
    const char* name;
    fs::path path;
    std::string want;
  } cases[] = {
      {"missing", work_ / "none.json",
       "Failed to read config: No such file or directory (os error 2)"},
      {"a folder", work_ / "folder.json", "Failed to read config: not a regular file (a folder)"},
      {"not UTF-8", work_ / "latin1.json",
       "Failed to read config: stream did not contain valid UTF-8"},
      {"wrong type", work_ / "bad.json",
       "Failed to parse config: invalid type: integer, expected a map at `mcpServers`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = run(mcp.load_from_config(c.path.string()));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.want);
  }
  // One manager took all four failed loads, so the zero shows that none of them left a server
  // behind.
  EXPECT_EQ(run(mcp.status()).servers_total, 0u);
}

TEST_F(ConfigTest, LoadedServersAreNeverRebuilt) {
  McpManager mcp;
  write_config({{"a", {{"command", "node"}, {"description", "first"}}}});
  ASSERT_TRUE(run(mcp.load_from_config(config_path())).ok());
  // The second file repeats "a" with other settings and adds "b". The total becomes 2, not 3,
  // because a name already loaded is not added again.
  write_config({{"a", {{"url", "http://127.0.0.1:1/"}, {"description", "changed"}}},
                {"b", {{"command", "node"}}}});
  ASSERT_TRUE(run(mcp.load_from_config(config_path())).ok());
  EXPECT_EQ(run(mcp.status()).servers_total, 2u);
  // A removed entry stays loaded.
  write_config(core::Json::object());
  ASSERT_TRUE(run(mcp.load_from_config(config_path())).ok());
  EXPECT_EQ(run(mcp.status()).servers_total, 2u);
}

}  // namespace
}  // namespace mcp_multi
