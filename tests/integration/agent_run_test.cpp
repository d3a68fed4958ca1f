// Agent runs through the real binary: a loopback fake Ollama server scripted
// per test, server-everything as the MCP peer, the real store and policy.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_http_server.h"
#include "support/fake_ollama.h"
#include "support/host_process.h"
#include "support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using testing_support::FakeHttpServer;
using testing_support::FakeOllama;
using testing_support::FakeReply;
using testing_support::HostProcess;
using testing_support::OJson;
using testing_support::RecordedRequest;
using testing_support::TempHome;
using testing_support::write_file;
using Json = nlohmann::json;

struct Call {
  std::string name;
  Json arguments;
};

Json tool_reply(std::vector<Call> calls, std::string content = "") {
  Json list = Json::array();
  for (auto& c : calls) {
    list.push_back({{"function", {{"name", c.name}, {"arguments", c.arguments}}}});
  }
  return {{"model", "m"},
          {"message", {{"role", "assistant"}, {"content", content}, {"tool_calls", list}}},
          {"done", true}};
}

Json text_reply(std::string text) {
  return {{"model", "m"}, {"message", {{"role", "assistant"}, {"content", text}}}, {"done", true}};
}

OJson step(unsigned n, const char* kind, std::optional<std::string> tool, std::string summary) {
  OJson j = OJson::object();
  j["step"] = n;
  j["kind"] = kind;
  if (tool) j["tool"] = *tool;
  j["summary"] = summary;
  return j;
}

class AgentRun : public ::testing::Test {
 protected:
  void start(Json security = Json{{"globalDefault", "ask"},
                                  {"toolOverrides", Json::object()},
                                  {"allowedPaths", Json::array()}},
             unsigned max_steps = 8, double max_cost = 0.5) {
    const fs::path work = home_.path() / "work";
    fs::create_directories(work / "mcp-servers");
    const std::string everything =
        std::string(QUILL_SOURCE_DIR) + "/tests/peers/node_modules/.bin/mcp-server-everything";
    write_file(
        work / "mcp-servers/config.json",
        Json{{"mcpServers", {{"everything", {{"command", everything}, {"args", Json::array()}}}}}}
            .dump());
    fs::create_directories(home_.app_folder());
    write_file(home_.app_folder() / "settings.json", Json{{"provider", "ollama"},
                                                          {"model", "llama3.1"},
                                                          {"ollamaBaseUrl", ollama_.url() + "/"},
                                                          {"security", security},
                                                          {"maxStepsPerSession", max_steps},
                                                          {"maxCostUsdPerSession", max_cost}}
                                                         .dump());
    host_.emplace(home_.path(), std::map<std::string, std::string>{}, work);
    auto started = host_->call("start_mcp_server", OJson::object(), std::chrono::seconds(60));
    ASSERT_EQ(started["ok"], true) << started.dump();
  }

  // The agent-step payloads seen so far, taken from the event queue.
  std::vector<OJson> take_steps() {
    std::vector<OJson> out;
    auto& events = host_->events();
    for (auto it = events.begin(); it != events.end();) {
      if ((*it)["event"] == "agent-step") {
        out.push_back((*it)["payload"]);
        it = events.erase(it);
      } else {
        ++it;
      }
    }
    return out;
  }

  std::vector<OJson> audit() {
    auto a = host_->call("get_audit_log");
    EXPECT_EQ(a["ok"], true) << a.dump();
    std::vector<OJson> rows(a["result"].begin(), a["result"].end());
    std::reverse(rows.begin(), rows.end());  // oldest first
    return rows;
  }

  static Json tool_message(const Json& chat, std::size_t index_from_end = 0) {
    std::vector<Json> tools;
    for (const auto& m : chat["messages"]) {
      if (m["role"] == "tool") tools.push_back(m);
    }
    return tools.at(tools.size() - 1 - index_from_end);
  }

  TempHome home_;
  FakeOllama ollama_;
  std::optional<HostProcess> host_;
};

Json auto_tools() {
  return {{"globalDefault", "auto"},
          {"toolOverrides", {{"echo", "auto"}, {"get-sum", "auto"}, {"get-tiny-image", "auto"}}},
          {"allowedPaths", Json::array()}};
}

TEST_F(AgentRun, TwoToolCallsThenAnAnswer) {
  start(auto_tools());
  ollama_.push(tool_reply({{"echo", {{"message", "hi"}}}}));
  ollama_.push(tool_reply({{"get-sum", {{"a", 1}, {"b", 2}}}, {"get-tiny-image", Json::object()}}));
  ollama_.push(text_reply("All done."));

  auto answer = host_->call("send_prompt", {{"prompt", "do things"}});
  ASSERT_EQ(answer["ok"], true) << answer.dump();
  EXPECT_EQ(answer["result"], "All done.");

  const std::vector<OJson> want = {
      step(1, "tool_call", "echo", R"({"message":"hi"})"),
      step(1, "tool_result", "echo", "**ECHO** Echo: hi"),
      step(2, "tool_call", "get-sum", R"({"a":1,"b":2})"),
      step(2, "tool_result", "get-sum", "**GET-SUM** The sum of 1 and 2 is 3."),
      step(2, "tool_call", "get-tiny-image", "{}"),
      step(2, "tool_result", "get-tiny-image",
           "**GET-TINY-IMAGE** Here's the image you requested: The image above is the MCP logo."),
      step(3, "final", std::nullopt, "All done."),
  };
  const auto steps = take_steps();
  ASSERT_EQ(steps.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    if (i == 5) {  // the image tool's closing text may vary between releases
      EXPECT_EQ(steps[i]["summary"].get<std::string>().rfind(
                    "**GET-TINY-IMAGE** Here's the image you requested:", 0),
                0u);
      continue;
    }
    EXPECT_EQ(steps[i], want[i]);
  }

  // The provider saw the tool results as tool messages, whole.
  const auto chats = ollama_.chats();
  ASSERT_EQ(chats.size(), 3u);
  EXPECT_EQ(tool_message(chats[1])["content"], "**ECHO**\n\nEcho: hi");
  EXPECT_EQ(tool_message(chats[2], 1)["content"], "**GET-SUM**\n\nThe sum of 1 and 2 is 3.");
  EXPECT_EQ(chats[0]["messages"].size(), 2u);  // system + prompt
  EXPECT_THAT(chats[0]["messages"][0]["content"].get<std::string>(),
              testing::HasSubstr("\nEVERYTHING SERVER ("));

  const auto rows = audit();
  ASSERT_EQ(rows.size(), 3u);
  const char* tools[] = {"echo", "get-sum", "get-tiny-image"};
  const char* summaries[] = {R"({"message":"hi"})", R"({"a":1,"b":2})", "{}"};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(tools[i]);
    EXPECT_EQ(rows[i]["tool"], tools[i]);
    EXPECT_EQ(rows[i]["args_summary"], summaries[i]);
    EXPECT_EQ(rows[i]["decision"], "auto");
    EXPECT_EQ(rows[i]["server"], "everything");
    EXPECT_EQ(rows[i]["ok"], true);
  }

  const std::string steps_json =
      R"([{"action":"echo","params":{"message":"hi"}},{"action":"get-sum","params":{"a":1,"b":2}},{"action":"get-tiny-image","params":{}}])";
  auto runs = host_->call("list_runs");
  ASSERT_EQ(runs["result"].size(), 1u);
  EXPECT_EQ(runs["result"][0]["prompt"], "do things");
  EXPECT_EQ(runs["result"][0]["response"], "All done.");
  EXPECT_EQ(runs["result"][0]["stepsJson"], steps_json);
  EXPECT_EQ(runs["result"][0]["provider"], "ollama");
  EXPECT_EQ(runs["result"][0]["model"], "llama3.1");
  EXPECT_EQ(host_->call("get_recorded_steps")["result"].dump(), steps_json);

  // The next prompt carries the first turn, and nothing of its tool calls.
  ollama_.push(text_reply("Second."));
  EXPECT_EQ(host_->call("send_prompt", {{"prompt", "again"}})["result"], "Second.");
  const auto next = ollama_.chats().back()["messages"];
  ASSERT_EQ(next.size(), 4u);
  EXPECT_EQ(next[1], (Json{{"content", "do things"}, {"role", "user"}}));
  EXPECT_EQ(next[2], (Json{{"content", "All done."}, {"role", "assistant"}}));
  EXPECT_EQ(next[3], (Json{{"content", "again"}, {"role", "user"}}));
  EXPECT_EQ(host_->call("get_recorded_steps")["result"], OJson::array());

  // After reset_session the history is gone.
  EXPECT_EQ(host_->call("reset_session")["ok"], true);
  ollama_.push(text_reply("Fresh."));
  EXPECT_EQ(host_->call("send_prompt", {{"prompt", "new"}})["result"], "Fresh.");
  EXPECT_EQ(ollama_.chats().back()["messages"].size(), 2u);
}

TEST_F(AgentRun, ToolErrorsReachTheModelAndAFailedRunStoresNothing) {
  start(auto_tools());
  ollama_.push(tool_reply({{"no_such_tool", {{"x", 1}}}}));
  ollama_.push_reply(FakeReply::json(500, R"({"error":"model crashed"})"));

  auto answer = host_->call("send_prompt", {{"prompt", "p"}});
  EXPECT_EQ(answer["ok"], false);
  EXPECT_EQ(answer["error"], "Ollama error (500 Internal Server Error): model crashed");
  const auto steps = take_steps();
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[1], step(1, "tool_result", "no_such_tool",
                           "Error: Tool 'no_such_tool' not found in any MCP server"));
  EXPECT_EQ(tool_message(ollama_.chats()[1])["content"],
            "Error: Tool 'no_such_tool' not found in any MCP server");
  const auto rows = audit();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["server"], nullptr);
  EXPECT_EQ(rows[0]["ok"], false);
  EXPECT_EQ(host_->call("list_runs")["result"], OJson::array());
  EXPECT_EQ(host_->call("get_recorded_steps")["result"], OJson::array());
}

TEST_F(AgentRun, StepBudgetStopsAfterTheCall) {
  start(auto_tools(), /*max_steps=*/1);
  ollama_.push(tool_reply({{"echo", {{"message", "x"}}}}));
  const std::string msg =
      "Reached the step budget (1) for this task — stopped to avoid runaway cost. Raise it in "
      "Settings.";
  auto answer = host_->call("send_prompt", {{"prompt", "p"}});
  EXPECT_EQ(answer["result"], msg);
  const auto steps = take_steps();
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[2], step(1, "budget", std::nullopt, msg));
  EXPECT_EQ(ollama_.chats().size(), 1u);
  // Stored like a final answer.
  auto runs = host_->call("list_runs");
  ASSERT_EQ(runs["result"].size(), 1u);
  EXPECT_EQ(runs["result"][0]["response"], msg);
  EXPECT_EQ(host_->call("get_recorded_steps")["result"].size(), 1u);
}

TEST_F(AgentRun, ApprovalsWaitForTheUser) {
  start();  // echo is unclassified: "ask"
  ollama_.push(tool_reply({{"echo", {{"message", "yes"}}}}));
  ollama_.push(text_reply("approved run"));
  const int id = host_->send("send_prompt", {{"prompt", "p1"}});
  auto request = host_->wait_event("approval-request");
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(
      request->dump(),
      R"({"event":"approval-request","payload":{"args":{"message":"yes"},"id":"appr-1","risk":"unknown","tool":"echo"}})");
  // Inline commands answer at once while the run waits.
  for (int i = 0; i < 3; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(host_->call("get_settings")["ok"], true);
    EXPECT_EQ(host_->call("get_recorded_steps")["ok"], true);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  }
  EXPECT_EQ(ollama_.chats().size(), 1u);
  EXPECT_EQ(
      host_->call("respond_approval", {{"requestId", "appr-1"}, {"approved", true}})["result"],
      nullptr);
  auto first = host_->wait_answer(id);
  EXPECT_EQ(first["result"], "approved run");
  EXPECT_EQ(tool_message(ollama_.chats()[1])["content"], "**ECHO**\n\nEcho: yes");

  ollama_.push(tool_reply({{"echo", {{"message", "no"}}}}));
  ollama_.push(text_reply("rejected run"));
  const int id2 = host_->send("send_prompt", {{"prompt", "p2"}});
  auto second = host_->wait_event("approval-request");
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ((*second)["payload"]["id"], "appr-2");
  host_->call("respond_approval", {{"requestId", "appr-2"}, {"approved", false}});
  EXPECT_EQ(host_->wait_answer(id2)["result"], "rejected run");
  EXPECT_EQ(tool_message(ollama_.chats()[3])["content"], "User denied execution of 'echo'.");

  const auto rows = audit();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["decision"], "ask-approved");
  EXPECT_EQ(rows[0]["server"], "everything");
  EXPECT_EQ(rows[1]["decision"], "ask-rejected");
  EXPECT_EQ(rows[1]["server"], nullptr);
  EXPECT_EQ(rows[1]["ok"], false);
  // Only the approved call was recorded; the second run had none.
  EXPECT_EQ(host_->call("get_recorded_steps")["result"], OJson::array());
}

TEST_F(AgentRun, TwoPendingApprovalsAreAnsweredApart) {
  start();
  ollama_.push(tool_reply({{"echo", {{"message", "a"}}}}));
  ollama_.push(tool_reply({{"echo", {{"message", "b"}}}}));
  ollama_.push(text_reply("done"));
  ollama_.push(text_reply("done"));
  const int run_a = host_->send("send_prompt", {{"prompt", "A"}});
  auto first = host_->wait_event("approval-request");
  ASSERT_TRUE(first.has_value());
  const int run_b = host_->send("send_prompt", {{"prompt", "B"}});
  auto second = host_->wait_event("approval-request");
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ((*first)["payload"]["id"], "appr-1");
  EXPECT_EQ((*first)["payload"]["args"], (Json{{"message", "a"}}));
  EXPECT_EQ((*second)["payload"]["id"], "appr-2");

  host_->call("respond_approval", {{"requestId", "appr-2"}, {"approved", true}});
  EXPECT_EQ(host_->wait_answer(run_b)["result"], "done");
  host_->call("get_settings");
  for (const auto& line : host_->lines()) EXPECT_NE(line.value("id", OJson()), run_a);

  host_->call("respond_approval", {{"requestId", "appr-1"}, {"approved", false}});
  EXPECT_EQ(host_->wait_answer(run_a)["result"], "done");
  EXPECT_EQ(tool_message(ollama_.chats().back())["content"], "User denied execution of 'echo'.");
  // A late answer for an approval already answered changes nothing.
  EXPECT_EQ(host_->call("respond_approval", {{"requestId", "appr-1"}, {"approved", true}})["ok"],
            true);
}

TEST_F(AgentRun, PathGateAndPolicyRefusals) {
  fs::create_symlink("/etc", home_.path() / "etc-link");
  start({{"globalDefault", "deny"},
         {"toolOverrides", Json::object()},
         {"allowedPaths", Json::array()}});
  const std::string link = (home_.path() / "etc-link/hosts").string();
  ollama_.push(tool_reply({{"read_file", {{"path", "/etc/hosts"}}},
                           {"read_file", {{"path", link}}},
                           {"list_directory", {{"path", "~/../../etc"}}},
                           {"echo", {{"message", "m"}}}}));
  ollama_.push(text_reply("refused"));
  auto answer = host_->call("send_prompt", {{"prompt", "p"}});
  EXPECT_EQ(answer["result"], "refused");
  const auto chat = ollama_.chats()[1];
  const std::string gate =
      "' is outside the allowed locations. Add it under Settings → Security to permit access.";
  EXPECT_EQ(tool_message(chat, 3)["content"], "Denied: path '/etc/hosts" + gate);
  EXPECT_EQ(tool_message(chat, 2)["content"], "Denied: path '" + link + gate);
  EXPECT_EQ(tool_message(chat, 1)["content"], "Denied: path '~/../../etc" + gate);
  EXPECT_EQ(tool_message(chat, 0)["content"],
            "Denied: tool 'echo' is blocked by the security policy.");
  const auto rows = audit();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0]["decision"], "deny-path");
  EXPECT_EQ(rows[1]["decision"], "deny-path");
  EXPECT_EQ(rows[2]["decision"], "deny-path");
  EXPECT_EQ(rows[3]["decision"], "deny");
}

TEST_F(AgentRun, WifiToolNativeFirst) {
  start(auto_tools());
  ollama_.push(tool_reply({{"get_wifi_info", Json::object()}}));
  ollama_.push(text_reply("net"));
  EXPECT_EQ(host_->call("send_prompt", {{"prompt", "wifi?"}})["result"], "net");
  const std::string result = tool_message(ollama_.chats()[1])["content"];
  const auto rows = audit();
  ASSERT_EQ(rows.size(), 1u);
  if (rows[0]["server"] == "native") {
    // A machine with a wireless device: the native card.
    EXPECT_EQ(result.rfind("**WiFi Status**\n\n**", 0), 0u) << result;
    EXPECT_NE(result.find("\n\nStatus: "), std::string::npos);
    EXPECT_EQ(rows[0]["ok"], true);
    EXPECT_EQ(host_->call("get_recorded_steps")["result"].size(), 1u);
  } else {
    // No wireless device here: the probe fails and the MCP servers have no such tool.
    EXPECT_EQ(result, "Error: Tool 'get_wifi_info' not found in any MCP server");
    EXPECT_EQ(rows[0]["server"], nullptr);
    EXPECT_EQ(rows[0]["ok"], false);
    EXPECT_EQ(host_->call("get_recorded_steps")["result"], OJson::array());
  }
}

}  // namespace
