// What MCP server processes inherit: the application's environment without
// the provider keys, whether they came from the environment or from the
// `.env` loaded at start, unless the server's own `env` names them. Read
// from each server's /proc/<pid>/environ, and through server-everything's
// `get-env` tool, as a model would ask for it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "support/fake_ollama.h"
#include "support/host_process.h"
#include "support/proc_scan.h"
#include "support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using testing_support::HostProcess;
using testing_support::OJson;
using testing_support::TempHome;
using testing_support::write_file;
using Json = nlohmann::json;

constexpr const char* kOpenAiKey = "sk-openai-from-environment";
constexpr const char* kAnthropicKey = "sk-ant-from-dotenv";
constexpr const char* kOpenRouterKey = "sk-or-from-environment";

std::string peers(const std::string& rest) {
  return std::string(QUILL_SOURCE_DIR) + "/tests/peers/" + rest;
}

// NAME -> value of a process's environment; empty when it cannot be read.
std::map<std::string, std::string> environment_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::map<std::string, std::string> out;
  std::size_t at = 0;
  while (at < all.size()) {
    std::size_t end = all.find('\0', at);
    if (end == std::string::npos) end = all.size();
    const std::string entry = all.substr(at, end - at);
    if (const auto eq = entry.find('='); eq != std::string::npos) {
      out[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    at = end + 1;
  }
  return out;
}

TEST(ChildEnvironment, ProviderKeysStayOutOfServersUnlessTheirEnvNamesThem) {
  TempHome home;
  const fs::path work = home.path() / "work";
  fs::create_directories(work / "mcp-servers");
  // The marker in each command line finds the server's process.
  const std::string plain = "plain_" + home.path().filename().string();
  const std::string keyed = "keyed_" + home.path().filename().string();
  const Json servers = {
      {"plain", {{"command", "node"}, {"args", {peers("misbehaving/stdio.js"), "good", plain}}}},
      {"keyed",
       {{"command", "node"},
        {"args", {peers("misbehaving/stdio.js"), "good", keyed}},
        {"env",
         {{"ANTHROPIC_API_KEY", "${ANTHROPIC_API_KEY}"},
          {"SERVER_OWN", "own value"},
          {"HOME", "/"}}}}},
      {"everything", {{"command", peers("node_modules/.bin/mcp-server-everything")}}},
  };
  write_file(work / "mcp-servers/config.json", Json{{"mcpServers", servers}}.dump());
  write_file(work / ".env", std::string("ANTHROPIC_API_KEY=") + kAnthropicKey + "\n");
  testing_support::FakeOllama ollama;
  fs::create_directories(home.app_folder());
  write_file(
      home.app_folder() / "settings.json",
      Json{{"provider", "ollama"}, {"model", "m"}, {"ollamaBaseUrl", ollama.url() + "/"}}.dump());
  HostProcess host(home.path(),
                   {{"OPENAI_API_KEY", kOpenAiKey}, {"OPENROUTER_API_KEY", kOpenRouterKey}}, work);
  auto started = host.start_mcp_servers();
  ASSERT_EQ(started["ok"], true) << started.dump();

  struct Case {
    std::string marker;
    std::set<std::string> keys;  // the provider keys it must see
  } cases[] = {{plain, {}}, {keyed, {"ANTHROPIC_API_KEY"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.marker);
    const auto found = testing_support::processes_with(c.marker);
    ASSERT_EQ(found.size(), 1u);
    const auto env = environment_of(found.front().pid);
    ASSERT_FALSE(env.empty());
    for (const char* name : {"OPENAI_API_KEY", "ANTHROPIC_API_KEY", "OPENROUTER_API_KEY"}) {
      EXPECT_EQ(env.contains(name), c.keys.contains(name)) << name;
    }
    if (c.keys.contains("ANTHROPIC_API_KEY")) {
      EXPECT_EQ(env.at("ANTHROPIC_API_KEY"), kAnthropicKey);
    }
    // The rest of the environment is inherited; HOME stays the application's.
    EXPECT_EQ(env.at("HOME"), home.path().string());
    EXPECT_EQ(env.contains("SERVER_OWN"), c.marker == keyed);

    // The keeper between us and the server, readable by the server as its
    // parent's environ, shows the server's environment and no other key.
    const pid_t keeper = found.front().ppid;
    ASSERT_NE(keeper, host.pid());
    bool ours = false;
    for (const auto& p : testing_support::children_of(host.pid())) ours |= p.pid == keeper;
    ASSERT_TRUE(ours) << "the server's parent is not a child of the host";
    const auto kept = environment_of(keeper);
    ASSERT_FALSE(kept.empty());
    for (const char* name : {"OPENAI_API_KEY", "ANTHROPIC_API_KEY", "OPENROUTER_API_KEY"}) {
      EXPECT_EQ(kept.contains(name), c.keys.contains(name)) << "keeper: " << name;
    }
    std::string raw;
    {
      std::ifstream in("/proc/" + std::to_string(keeper) + "/environ", std::ios::binary);
      raw.assign(std::istreambuf_iterator<char>(in), {});
    }
    for (const char* key : {kOpenAiKey, kOpenRouterKey}) {
      EXPECT_EQ(raw.find(key), std::string::npos) << "keeper holds " << key;
    }
    EXPECT_EQ(kept.at("HOME"), env.at("HOME"));
  }

  // One approved get-env call: the model reads the environment, no key.
  const Json call = {{"function", {{"name", "get-env"}, {"arguments", Json::object()}}}};
  ollama.push({{"model", "m"},
               {"message", {{"role", "assistant"}, {"content", ""}, {"tool_calls", {call}}}},
               {"done", true}});
  ollama.push(
      {{"model", "m"}, {"message", {{"role", "assistant"}, {"content", "done"}}}, {"done", true}});
  auto answer = host.call_answering_approvals("send_prompt", {{"prompt", "env"}}, true);
  ASSERT_EQ(answer["result"], "done") << answer.dump();
  const auto chats = ollama.chats();
  ASSERT_EQ(chats.size(), 2u);
  const std::string seen = chats[1]["messages"].back()["content"].get<std::string>();
  EXPECT_NE(seen.find(home.path().string()), std::string::npos) << seen;  // get-env ran
  for (const char* key : {kOpenAiKey, kAnthropicKey, kOpenRouterKey}) {
    EXPECT_EQ(seen.find(key), std::string::npos) << key;
  }
}

}  // namespace
