// A prompt trigger through the real binary: the agent loop runs unattended
// against a loopback fake Ollama, with server-everything as the MCP peer.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <mutex>
#include <string>

#include "support/fake_http_server.h"
#include "support/fake_ollama.h"
#include "support/host_process.h"
#include "support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::FakeHttpServer;
using testing_support::FakeOllama;
using testing_support::FakeReply;
using testing_support::HostProcess;
using testing_support::OJson;
using testing_support::RecordedRequest;
using testing_support::TempHome;
using testing_support::write_file;
using Json = nlohmann::json;

TEST(TriggerPromptRun, AnAskToolIsRefusedWithoutAsking) {
  TempHome home;
  FakeOllama ollama;
  ollama.push(
      {{"model", "m"},
       {"message",
        {{"role", "assistant"},
         {"content", ""},
         {"tool_calls", {{{"function", {{"name", "get-env"}, {"arguments", Json::object()}}}}}}}},
       {"done", true}});
  ollama.push({{"model", "m"},
               {"message", {{"role", "assistant"}, {"content", "Checked."}}},
               {"done", true}});

  const fs::path work = home.path() / "work";
  testing_support::write_everything_config(work);
  fs::create_directories(home.app_folder());
  write_file(home.app_folder() / "settings.json", Json{{"provider", "ollama"},
                                                       {"model", "llama3.1"},
                                                       {"ollamaBaseUrl", ollama.url()},
                                                       {"security",
                                                        {{"globalDefault", "ask"},
                                                         {"toolOverrides", {{"get-env", "ask"}}},
                                                         {"allowedPaths", Json::array()}}},
                                                       {"maxStepsPerSession", 8},
                                                       {"maxCostUsdPerSession", 0.5}}
                                                      .dump());
  HostProcess host(home.path(), {}, work);
  ASSERT_EQ(host.start_mcp_servers()["ok"], true);

  auto created = host.call("create_trigger", {{"trigger",
                                               {{"id", "trg-env"},
                                                {"name", "Environment"},
                                                {"kind", "prompt"},
                                                {"payload", "Check the environment"},
                                                {"intervalSecs", 3}}}});
  ASSERT_EQ(created["ok"], true) << created.dump();
  auto result = host.wait_event("trigger-result", 20s);
  ASSERT_TRUE(result.has_value());
  ASSERT_EQ(host.call("delete_trigger", {{"id", "trg-env"}})["ok"], true);
  EXPECT_EQ((*result)["payload"].dump(),
            R"({"id":"trg-env","name":"Environment","ok":true,"text":"Checked."})");

  const auto chats = ollama.chats();
  ASSERT_EQ(chats.size(), 2u);
  ASSERT_EQ(chats[0]["messages"].size(), 2u) << "system prompt and the payload, no session";
  EXPECT_EQ(chats[0]["messages"][1]["content"], "Check the environment");
  const Json& refused = chats[1]["messages"].back();
  EXPECT_EQ(refused["role"], "tool");
  EXPECT_EQ(refused["content"],
            "Denied: tool 'get-env' requires approval and was triggered unattended.");

  auto audit = host.call("get_audit_log");
  ASSERT_EQ(audit["result"].size(), 1u);
  EXPECT_EQ(audit["result"][0]["tool"], "get-env");
  EXPECT_EQ(audit["result"][0]["decision"], "ask-rejected");
  EXPECT_EQ(host.call("list_runs")["result"], OJson::array());
  EXPECT_EQ(host.call("get_recorded_steps")["result"], OJson::array());
  for (const auto& line : host.lines()) {
    EXPECT_NE(line.value("event", ""), "approval-request");
    EXPECT_NE(line.value("event", ""), "agent-step");
  }
}

}  // namespace
