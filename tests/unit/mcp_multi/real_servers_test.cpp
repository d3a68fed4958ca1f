// The MCP servers a user meets, from npm, over stdio.
#include <gtest/gtest.h>

#include <chrono>

#include "mcp_fixture.h"

namespace mcp_multi {
namespace {

using mcp_test::McpFixture;

// Declares the manager after the fixture's own members, so it is destroyed before the runtime its
// coroutines run on and before the temporary HOME goes.
class RealServersTest : public McpFixture {
 protected:
  // Stops the child servers while the manager and the runtime still exist; this also runs when a
  // failed ASSERT leaves the test early. The result is dropped because no test is left to judge
  // it.
  ~RealServersTest() override { (void)run(mcp.stop_all()); }

  // Folds a failed call, a reply without a result and the first content item's text into one
  // string to compare. It does not look at isError, so a tool's own refusal comes back as plain
  // text.
  std::string call_text(const std::string& tool, core::Json args) {
    auto r = run(mcp.find_and_call_tool(tool, std::move(args)));
    if (!r.ok()) return "error: " + r.error();
    if (!r->response.result) return "no result";
    return (*r->response.result)["content"][0]["text"].get<std::string>();
  }
  static std::vector<std::string> tool_names(const core::Json& listing) {
    std::vector<std::string> names;
    for (const auto& t : listing["tools"]) names.push_back(t["name"].get<std::string>());
    return names;
  }

  McpManager mcp;
};

TEST_F(RealServersTest, EverythingAndFilesystemOverStdio) {
  const auto shared = home_.path() / "shared";
  std::filesystem::create_directories(shared);
  testing_support::write_file(shared / "note.txt", "hello from a file\n");
  write_config({
      {"everything",
       {{"command", "node"},
        {"args", {mcp_test::everything_script(), "stdio"}},
        {"description", "Reference server"}}},
      {"files",
       {{"command", "node"},
        {"args", {mcp_test::filesystem_script(), shared.string()}},
        {"description", "Files"}}},
  });
  // A Node server's first reply can take longer than the start-up wait on a
  // loaded machine; starting again starts only what is not running yet.
  auto report = run(mcp.start_all(config_path()));
  // Only an error containing "Request timeout" is tried again; other errors leave the loop at once
  // and fail the assert below. The deadline is checked between attempts, so an attempt already
  // running may end after the two minutes.
  for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
       !report.ok() && report.error().find("Request timeout") != std::string::npos &&
       std::chrono::steady_clock::now() < deadline;) {
    report = run(mcp.start_all(config_path()));
  }
  ASSERT_TRUE(report.ok()) << report.error();
  EXPECT_EQ(*report, "MCP Servers started:\n✅ everything: Reference server\n✅ files: Files");

  auto catalog = run(mcp.list_all_tools());
  ASSERT_TRUE(catalog.ok());
  // The catalog is keyed by the names given in the config.
  const auto everything = tool_names((*catalog)["everything"]);
  const auto files = tool_names((*catalog)["files"]);
  EXPECT_NE(std::find(everything.begin(), everything.end(), "echo"), everything.end());
  EXPECT_NE(std::find(everything.begin(), everything.end(), "get-sum"), everything.end());
  EXPECT_NE(std::find(files.begin(), files.end(), "read_text_file"), files.end());

  EXPECT_EQ(call_text("echo", {{"message", "hi ✓"}}), "Echo: hi ✓");
  // Looks only for the digit of 2 + 3 = 5, so the server may word its sentence freely.
  EXPECT_NE(call_text("get-sum", {{"a", 2}, {"b", 3}}).find('5'), std::string::npos);
  EXPECT_EQ(call_text("read_text_file", {{"path", (shared / "note.txt").string()}}),
            "hello from a file\n");
  // A path outside the allowed folder is the server's own refusal, as a reply.
  auto outside = run(mcp.find_and_call_tool("read_text_file", {{"path", "/etc/hostname"}}));
  ASSERT_TRUE(outside.ok()) << outside.error();
  EXPECT_EQ(outside->server, "files");
  // The default of false makes a reply without isError fail here.
  EXPECT_TRUE((*outside->response.result).value("isError", false));

  auto health = run(mcp.status());
  EXPECT_EQ(health.servers_total, 2u);
  EXPECT_EQ(health.servers_started, 2u);
  // Compares with the lists fetched above, so a release with more tools still passes.
  EXPECT_EQ(health.tools, everything.size() + files.size());
}

}  // namespace
}  // namespace mcp_multi
