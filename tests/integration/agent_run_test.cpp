// Agent runs through the real binary: a loopback fake Ollama server scripted
// per test, server-everything as the MCP peer, the real store and policy.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "support/fake_http_server.h"
#include "support/fake_ollama.h"
#include "support/host_process.h"
#include "support/proc_scan.h"
#include "support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::StartsWith;
using testing_support::dig;
using testing_support::FakeHttpServer;
using testing_support::FakeOllama;
using testing_support::FakeReply;
using testing_support::HostProcess;
using testing_support::OJson;
using testing_support::RecordedRequest;
using testing_support::TempHome;
using testing_support::write_file;
using Json = nlohmann::json;

// One scripted tool call. The path gate test also uses it to compare the audit rows with what was
// asked.
struct Call {
  std::string name;
  Json arguments;
};

// Puts all `calls` into one assistant message. The host counts one model reply as one step, so
// calls that should share a step number go into one tool_reply, and calls in successive steps need
// one reply each.
Json tool_reply(std::vector<Call> calls, std::string content = "") {
  // Created as an array so that push_back appends one object per call, and so that no calls would
  // give [] and not null.
  Json list = Json::array();
  for (auto& c : calls) {
    list.push_back({{"function", {{"name", c.name}, {"arguments", c.arguments}}}});
  }
  return {{"model", "m"},
          {"message", {{"role", "assistant"}, {"content", content}, {"tool_calls", list}}},
          {"done", true}};
}

// A reply without `tool_calls`: the run takes its text as the final answer and ends.
Json text_reply(std::string text) {
  return {{"model", "m"}, {"message", {{"role", "assistant"}, {"content", text}}}, {"done", true}};
}

// The payload expected of one agent-step event. OJson keeps members in insertion order, so they
// are added here in the order the host sends them. Without a tool, as for "final" and "budget",
// the member is left out and not set to null.
OJson step(unsigned n, const char* kind, std::optional<std::string> tool, std::string summary) {
  OJson j = OJson::object();
  j["step"] = n;
  j["kind"] = kind;
  if (tool) j["tool"] = *tool;
  j["summary"] = summary;
  return j;
}

// The peers are Node programs looked up in the source tree, so their packages must be installed
// under tests/peers before these tests can start a server.
std::string peer_bin(const std::string& name) {
  return std::string(QUILL_SOURCE_DIR) + "/tests/peers/node_modules/.bin/" + name;
}

// The text result of an answer; the answer itself when it is not one.
std::string ok_text(const OJson& answer) {
  // The order of the tests matters: `answer` is const, and operator[] on a const object must not
  // be used with an absent key, so `result` is read only once `ok` is known to be true.
  return answer.value("ok", false) && answer["result"].is_string()
             ? answer["result"].get<std::string>()
             : answer.dump();
}

// Shared set-up for the runs. A test calls start() before it touches `host_`, which is empty until
// then, and queues the model's replies before the prompt that uses them. The fake server hands the
// replies out in the order they were pushed, one per chat request, whichever run asks. Afterwards
// the test compares three views of the same run: the events, the chats the model received and the
// audit log.
class AgentRun : public ::testing::Test {
 protected:
  // Writes both configuration files, then starts the host and its MCP servers. The defaults ask
  // for approval, allow 8 steps and add no further server. A failed ASSERT in here leaves start()
  // only, so the test body still goes on.
  void start(Json security = Json{{"globalDefault", "ask"},
                                  {"toolOverrides", Json::object()},
                                  {"allowedPaths", Json::array()}},
             unsigned max_steps = 8, double max_cost = 0.5, Json more_servers = Json::object()) {
    const fs::path work = home_.path() / "work";
    fs::create_directories(work / "mcp-servers");
    Json servers = std::move(more_servers);
    // Set after the copy of `more_servers`, so this entry is present whatever the test adds and
    // would replace one of the same name.
    servers["everything"] = {{"command", peer_bin("mcp-server-everything")},
                             {"args", Json::array()}};
    write_file(work / "mcp-servers/config.json", Json{{"mcpServers", servers}}.dump());
    fs::create_directories(home_.app_folder());
    // The address is given with a final slash, so each run also checks that the host copes with
    // one when it builds the request address.
    write_file(home_.app_folder() / "settings.json", Json{{"provider", "ollama"},
                                                          {"model", "llama3.1"},
                                                          {"ollamaBaseUrl", ollama_.url() + "/"},
                                                          {"security", security},
                                                          {"maxStepsPerSession", max_steps},
                                                          {"maxCostUsdPerSession", max_cost}}
                                                         .dump());
    // The host is created only now, when the settings and the server list are on disk.
    host_.emplace(home_.path(), std::map<std::string, std::string>{}, work);
    auto started = host_->start_mcp_servers();
    ASSERT_EQ(started["ok"], true) << started.dump();
  }

  // The agent-step payloads seen so far, taken from the event queue.
  std::vector<OJson> take_steps() {
    // Removes just the agent-step events and leaves the others queued for wait_event. A second
    // call therefore returns only the steps that arrived since the first.
    std::vector<OJson> out;
    auto& events = host_->events();
    for (auto it = events.begin(); it != events.end();) {
      if ((*it)["event"] == "agent-step") {
        out.push_back((*it)["payload"]);
        // erase returns the iterator after the removed element, so the loop advances by itself
        // only in the other branch; doing both would pass over an event.
        it = events.erase(it);
      } else {
        ++it;
      }
    }
    return out;
  }

  // The log comes back newest first. Reversing it makes rows[i] belong to the i-th call made,
  // which the index checks in the tests rely on.
  std::vector<OJson> audit() {
    auto a = host_->call("get_audit_log");
    EXPECT_EQ(a["ok"], true) << a.dump();
    std::vector<OJson> rows(a["result"].begin(), a["result"].end());
    std::reverse(rows.begin(), rows.end());  // oldest first
    return rows;
  }

  // Picks a tool message of `chat` counting back from the newest: of three, index 0 is the last
  // and index 1 gives tools[3 - 1 - 1], the middle one. Counting from the end keeps the index
  // independent of older turns earlier in the chat.
  static Json tool_message(const Json& chat, std::size_t index_from_end = 0) {
    std::vector<Json> tools;
    for (const auto& m : dig(chat, {"messages"})) {
      // value() throws on anything but an object, hence the check before it.
      if (m.is_object() && m.value("role", "") == "tool") tools.push_back(m);
    }
    // Too large an index is reported as a failure with the whole chat, and null is returned, so
    // the subtraction below cannot wrap around.
    if (index_from_end >= tools.size()) {
      ADD_FAILURE() << "no tool message " << index_from_end << " from the end in " << chat.dump();
      return Json();
    }
    return tools[tools.size() - 1 - index_from_end];
  }

  // The order of these members matters: they are destroyed from last to first, so the host goes
  // before the fake server it talks to and before the home folder it writes in.
  TempHome home_;
  FakeOllama ollama_;
  std::optional<HostProcess> host_;
};

// A policy under which the tools run without asking, so a test can use call() and need not answer
// approvals.
Json auto_tools() {
  return {{"globalDefault", "auto"},
          {"toolOverrides", {{"echo", "auto"}, {"get-sum", "auto"}, {"get-tiny-image", "auto"}}},
          {"allowedPaths", Json::array()}};
}

// The full path of a successful run, checked in each place it leaves a trace: events, chats, audit
// log, stored run and recorded steps. Two more prompts then check what the session carries over.
TEST_F(AgentRun, TwoToolCallsThenAnAnswer) {
  start(auto_tools());
  ollama_.push(tool_reply({{"echo", {{"message", "hi"}}}}));
  // Two calls in one reply share step 2, so the three calls are numbered 1, 2, 2 and the closing
  // text is step 3.
  ollama_.push(tool_reply({{"get-sum", {{"a", 1}, {"b", 2}}}, {"get-tiny-image", Json::object()}}));
  ollama_.push(text_reply("All done."));

  auto answer = host_->call("send_prompt", {{"prompt", "do things"}});
  ASSERT_EQ(answer["ok"], true) << answer.dump();
  EXPECT_EQ(answer["result"], "All done.");

  // The summaries are the one-line form of the results: "**ECHO**\n\nEcho: hi" is shown as
  // "**ECHO** Echo: hi". The model gets the text with its line breaks, as checked further down.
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
  // An ASSERT, because the loop below indexes `steps` by the length of `want`.
  ASSERT_EQ(steps.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    if (i == 5) {  // the image tool's closing text may vary between releases
      // rfind with start position 0 can match only at the very beginning, so a result of 0 means
      // "starts with" and anything else gives npos.
      EXPECT_EQ(dig(steps[i], {"summary"})
                    .get<std::string>()
                    .rfind("**GET-TINY-IMAGE** Here's the image you requested:", 0),
                0u);
      continue;
    }
    EXPECT_EQ(steps[i], want[i]);
  }

  // The provider saw the tool results as tool messages, whole.
  const auto chats = ollama_.chats();
  // One request per model reply: the prompt, then one after each round of tool results. So
  // chats[1] ends with the echo result and chats[2] with those of the two calls of step 2.
  ASSERT_EQ(chats.size(), 3u);
  EXPECT_EQ(tool_message(chats[1])["content"], "**ECHO**\n\nEcho: hi");
  // chats[2] holds three tool messages; one back from the end is get-sum, and the image result is
  // the last.
  EXPECT_EQ(tool_message(chats[2], 1)["content"], "**GET-SUM**\n\nThe sum of 1 and 2 is 3.");
  EXPECT_EQ(chats[0]["messages"].size(), 2u);  // system + prompt
  EXPECT_THAT(dig(chats[0], {"messages", 0, "content"}).get<std::string>(),
              testing::HasSubstr("\nEVERYTHING SERVER ("));

  // One row per call, not per step: step 2 accounts for two of the three.
  const auto rows = audit();
  ASSERT_EQ(rows.size(), 3u);
  const char* tools[] = {"echo", "get-sum", "get-tiny-image"};
  const char* summaries[] = {R"({"message":"hi"})", R"({"a":1,"b":2})", "{}"};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(tools[i]);
    EXPECT_EQ(dig(rows[i], {"tool"}), tools[i]);
    EXPECT_EQ(dig(rows[i], {"args_summary"}), summaries[i]);
    EXPECT_EQ(dig(rows[i], {"decision"}), "auto");
    EXPECT_EQ(dig(rows[i], {"server"}), "everything");
    EXPECT_EQ(dig(rows[i], {"ok"}), true);
  }

  // Recorded steps have the `action` and `params` members that a workflow replay reads. The
  // expected value is text, so the order of the members is compared too.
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
  const auto next = ollama_.last_chat()["messages"];
  // System prompt, first prompt, first answer and the new prompt. Had the tool traffic been kept,
  // there would be more than four messages.
  ASSERT_EQ(next.size(), 4u);
  EXPECT_EQ(next[1], (Json{{"content", "do things"}, {"role", "user"}}));
  EXPECT_EQ(next[2], (Json{{"content", "All done."}, {"role", "assistant"}}));
  EXPECT_EQ(next[3], (Json{{"content", "again"}, {"role", "user"}}));
  // The recorded steps are those of the latest run, so a run without tool calls leaves the list
  // empty.
  EXPECT_EQ(host_->call("get_recorded_steps")["result"], OJson::array());

  // After reset_session the history is gone.
  EXPECT_EQ(host_->call("reset_session")["ok"], true);
  ollama_.push(text_reply("Fresh."));
  EXPECT_EQ(host_->call("send_prompt", {{"prompt", "new"}})["result"], "Fresh.");
  // Back to the system prompt and the new prompt, as in the very first request.
  EXPECT_EQ(ollama_.last_chat()["messages"].size(), 2u);
}

// Two different failures: a failed tool call is given to the model as text and the run goes on,
// while a failed model request ends the run with an error.
TEST_F(AgentRun, ToolErrorsReachTheModelAndAFailedRunStoresNothing) {
  start(auto_tools());
  ollama_.push(tool_reply({{"no_such_tool", {{"x", 1}}}}));
  // Answers the second request, the one that carries the tool's error, so the run breaks off after
  // a completed step.
  ollama_.push_reply(FakeReply::json(500, R"({"error":"model crashed"})"));

  auto answer = host_->call("send_prompt", {{"prompt", "p"}});
  EXPECT_EQ(answer["ok"], false);
  EXPECT_EQ(answer["error"], "Ollama error (500 Internal Server Error): model crashed");
  const auto steps = take_steps();
  // The call and its result. The failed request adds no step of its own.
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[1], step(1, "tool_result", "no_such_tool",
                           "Error: Tool 'no_such_tool' not found in any MCP server"));
  EXPECT_EQ(tool_message(ollama_.chat(1))["content"],
            "Error: Tool 'no_such_tool' not found in any MCP server");
  const auto rows = audit();
  ASSERT_EQ(rows.size(), 1u);
  // No server took the call, so the column is null. The audit row stays although the run itself is
  // not stored.
  EXPECT_EQ(dig(rows[0], {"server"}), nullptr);
  EXPECT_EQ(dig(rows[0], {"ok"}), false);
  EXPECT_EQ(host_->call("list_runs")["result"], OJson::array());
  EXPECT_EQ(host_->call("get_recorded_steps")["result"], OJson::array());
}

// With a budget of 1 the tool call of step 1 still runs; the run then ends without asking the
// model again.
TEST_F(AgentRun, StepBudgetStopsAfterTheCall) {
  start(auto_tools(), /*max_steps=*/1);
  // One reply is enough, because no second request may be made; the count of chats below confirms
  // it.
  ollama_.push(tool_reply({{"echo", {{"message", "x"}}}}));
  const std::string msg =
      "Reached the step budget (1) for this task — stopped to avoid runaway cost. Raise it in "
      "Settings.";
  auto answer = host_->call("send_prompt", {{"prompt", "p"}});
  // Reaching the budget is a normal result with an explanation as its text, not an error answer.
  EXPECT_EQ(answer["result"], msg);
  const auto steps = take_steps();
  // Call, result and the budget notice, which carries the number of the step just finished, 1, and
  // not that of the step it prevented.
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[2], step(1, "budget", std::nullopt, msg));
  EXPECT_EQ(ollama_.chats().size(), 1u);
  // Stored like a final answer.
  auto runs = host_->call("list_runs");
  ASSERT_EQ(runs["result"].size(), 1u);
  EXPECT_EQ(runs["result"][0]["response"], msg);
  // The echo call ran before the stop, so it is recorded.
  EXPECT_EQ(host_->call("get_recorded_steps")["result"].size(), 1u);
}

// One host handles an approved and then a rejected call, so the approval ids and the list of chats
// carry on from the first run into the second.
TEST_F(AgentRun, ApprovalsWaitForTheUser) {
  start();  // echo is unclassified: "ask"
  ollama_.push(tool_reply({{"echo", {{"message", "yes"}}}}));
  ollama_.push(text_reply("approved run"));
  // send() returns at once with the request's id. call() would wait for an answer that cannot come
  // until the approval below is given.
  const int id = host_->send("send_prompt", {{"prompt", "p1"}});
  auto request = host_->wait_event("approval-request");
  ASSERT_TRUE(request.has_value());
  // Compared as text, so the names, the values and the order of the members are all fixed.
  EXPECT_EQ(
      request->dump(),
      R"({"event":"approval-request","payload":{"args":{"message":"yes"},"id":"appr-1","risk":"unknown","tool":"echo"}})");
  // Inline commands answer at once while the run waits.
  for (int i = 0; i < 3; ++i) {
    // The limit of two seconds tells an immediate answer from one held up behind the waiting run.
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(host_->call("get_settings")["ok"], true);
    EXPECT_EQ(host_->call("get_recorded_steps")["ok"], true);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  }
  // Still just the first request: the run has not gone back to the model while its tool call is
  // undecided.
  EXPECT_EQ(ollama_.chats().size(), 1u);
  EXPECT_EQ(
      host_->call("respond_approval", {{"requestId", "appr-1"}, {"approved", true}})["result"],
      nullptr);
  auto first = host_->wait_answer(id);
  EXPECT_EQ(first["result"], "approved run");
  EXPECT_EQ(tool_message(ollama_.chat(1))["content"], "**ECHO**\n\nEcho: yes");

  ollama_.push(tool_reply({{"echo", {{"message", "no"}}}}));
  ollama_.push(text_reply("rejected run"));
  const int id2 = host_->send("send_prompt", {{"prompt", "p2"}});
  auto second = host_->wait_event("approval-request");
  ASSERT_TRUE(second.has_value());
  // The ids count on across runs of one host, so the second run does not use "appr-1" again.
  EXPECT_EQ((*second)["payload"]["id"], "appr-2");
  host_->call("respond_approval", {{"requestId", "appr-2"}, {"approved", false}});
  EXPECT_EQ(host_->wait_answer(id2)["result"], "rejected run");
  // Each run makes two requests: chats 0 and 1 belong to the first, 2 and 3 to the second. The
  // refusal reaches the model as the tool's result, and the run goes on to its answer.
  EXPECT_EQ(tool_message(ollama_.chat(3))["content"], "User denied execution of 'echo'.");

  const auto rows = audit();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(dig(rows[0], {"decision"}), "ask-approved");
  EXPECT_EQ(dig(rows[0], {"server"}), "everything");
  EXPECT_EQ(dig(rows[1], {"decision"}), "ask-rejected");
  // A rejected call is never handed to a server, hence null, yet it still gets its audit row.
  EXPECT_EQ(dig(rows[1], {"server"}), nullptr);
  EXPECT_EQ(dig(rows[1], {"ok"}), false);
  // Only the approved call was recorded; the second run had none.
  EXPECT_EQ(host_->call("get_recorded_steps")["result"], OJson::array());
}

// Two runs wait at the same time and are answered in reverse order, which shows that an answer
// reaches the run its id names and not the oldest one waiting.
TEST_F(AgentRun, TwoPendingApprovalsAreAnsweredApart) {
  start();
  ollama_.push(tool_reply({{"echo", {{"message", "a"}}}}));
  ollama_.push(tool_reply({{"echo", {{"message", "b"}}}}));
  ollama_.push(text_reply("done"));
  ollama_.push(text_reply("done"));
  const int run_a = host_->send("send_prompt", {{"prompt", "A"}});
  // Waiting here before sending B fixes the pairing: run A has taken the first queued reply, with
  // message "a", and holds "appr-1". Sent together, the two could swap replies.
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
  // A round trip through the host: its output up to this answer has been read, so an answer to run
  // A sent too early would show up in the lines searched next.
  host_->call("get_settings");
  // Events have no `id`; the default turns that into null, which differs from any request number.
  for (const auto& line : host_->lines()) EXPECT_NE(line.value("id", OJson()), run_a);

  host_->call("respond_approval", {{"requestId", "appr-1"}, {"approved", false}});
  EXPECT_EQ(host_->wait_answer(run_a)["result"], "done");
  // Run B has finished, so the latest chat is the one run A sent after its refusal.
  EXPECT_EQ(tool_message(ollama_.last_chat())["content"], "User denied execution of 'echo'.");
  // A late answer for an approval already answered changes nothing.
  EXPECT_EQ(host_->call("respond_approval", {{"requestId", "appr-1"}, {"approved", true}})["ok"],
            true);
}

// Nobody can answer once the host's input has ended: a waiting approval
// (and any asked later) counts as not approved, the run ends, the servers
// are stopped and the host exits, long before the approval's 120 s.
TEST_F(AgentRun, EndOfInputRefusesPendingApprovalsAndExits) {
  start();  // echo is unclassified: "ask"
  // Two calls in two steps: the first is waiting when the input ends, the second is asked for
  // afterwards, when nobody can answer any more.
  ollama_.push(tool_reply({{"echo", {{"message", "one"}}}}));
  ollama_.push(tool_reply({{"echo", {{"message", "two"}}}}));
  ollama_.push(text_reply("nobody answered"));
  const int id = host_->send("send_prompt", {{"prompt", "p"}});
  ASSERT_TRUE(host_->wait_event("approval-request").has_value());
  // Noted while the host is alive, since its children can no longer be found through it once it
  // has gone. The check for an empty list keeps the last loop from passing without testing
  // anything.
  const auto servers = testing_support::children_of(host_->pid());
  ASSERT_FALSE(servers.empty());
  host_->close_input();
  // The limit of 30 s is well under the 120 s an approval may wait, so an exit within it cannot be
  // due to that time running out.
  EXPECT_EQ(host_->wait_exit(std::chrono::seconds(30)), 0);
  // Read after the exit: the answer was written before the host ended, so one second is plenty.
  const auto answer = host_->wait_answer(id, std::chrono::seconds(1));
  EXPECT_EQ(answer["result"], "nobody answered") << answer.dump();
  const auto chats = ollama_.chats();
  // The prompt and one request after each refusal. The third shows that the later approval was
  // refused too and did not hang.
  ASSERT_EQ(chats.size(), 3u);
  EXPECT_EQ(tool_message(chats[1])["content"], "User denied execution of 'echo'.");
  EXPECT_EQ(tool_message(chats[2])["content"], "User denied execution of 'echo'.");
  // Signal 0 delivers nothing and just tests whether the process exists, so a non-zero return
  // means the server is gone.
  for (const auto& p : servers) EXPECT_NE(::kill(p.pid, 0), 0) << p.cmdline;
}

// Checks two refusals and their order. The default is "deny", yet the three calls with a path are
// logged as "deny-path", so the path is judged before the tool's own rule; echo has no path and
// gets the plain "deny".
TEST_F(AgentRun, PathGateAndPolicyRefusals) {
  // A path that lies inside the home as written but leads to /etc. The gate has to follow links to
  // refuse it.
  fs::create_symlink("/etc", home_.path() / "etc-link");
  start({{"globalDefault", "deny"},
         {"toolOverrides", Json::object()},
         {"allowedPaths", Json::array()}});
  const std::string link = (home_.path() / "etc-link/hosts").string();
  // Three ways to the same place: the plain path, a link, and ".." steps after a tilde. All go in
  // one reply, so the chat after it holds four results.
  ollama_.push(tool_reply({{"read_file", {{"path", "/etc/hosts"}}},
                           {"read_file", {{"path", link}}},
                           {"list_directory", {{"path", "~/../../etc"}}},
                           {"echo", {{"message", "m"}}}}));
  ollama_.push(text_reply("refused"));
  auto answer = host_->call("send_prompt", {{"prompt", "p"}});
  EXPECT_EQ(answer["result"], "refused");
  const auto chat = ollama_.chat(1);
  const std::string gate =
      "' is outside the allowed locations. Add it under Settings → Security to permit access.";
  // The index counts from the end, so 3 is the first of the four calls. The refusal quotes the
  // path as the model wrote it, not the place it resolves to.
  EXPECT_EQ(tool_message(chat, 3)["content"], "Denied: path '/etc/hosts" + gate);
  EXPECT_EQ(tool_message(chat, 2)["content"], "Denied: path '" + link + gate);
  EXPECT_EQ(tool_message(chat, 1)["content"], "Denied: path '~/../../etc" + gate);
  EXPECT_EQ(tool_message(chat, 0)["content"],
            "Denied: tool 'echo' is blocked by the security policy.");
  const auto rows = audit();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(dig(rows[0], {"decision"}), "deny-path");
  EXPECT_EQ(dig(rows[1], {"decision"}), "deny-path");
  EXPECT_EQ(dig(rows[2], {"decision"}), "deny-path");
  EXPECT_EQ(dig(rows[3], {"decision"}), "deny");
}

// A folder outside the test's home, removed afterwards.
struct OutsideHome {
  OutsideHome() {
    // mkdtemp replaces the six X characters in place, so it needs a writable string; `path` then
    // takes the finished name.
    std::string t = (fs::temp_directory_path() / "quill-outside-XXXXXX").string();
    if (::mkdtemp(t.data()) == nullptr) ADD_FAILURE() << "mkdtemp";
    path = t;
  }
  ~OutsideHome() {
    // With an error_code remove_all reports a failure instead of throwing, which a destructor must
    // not do.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

// With allowedPaths set, every file tool of the filesystem server is refused
// outside the allowed folders (whichever of its path members is outside)
// and runs inside them; the server itself may reach both.
TEST_F(AgentRun, PathGateCoversEveryFileToolOfTheFilesystemServer) {
  OutsideHome base;
  const fs::path in = base.path / "allowed";
  const fs::path out = base.path / "outside";
  // Both folders get the same files, so a refusal outside cannot be mistaken for a missing file,
  // and the untouched contents can be compared at the end.
  for (const auto& dir : {in, out}) {
    fs::create_directories(dir);
    for (const char* f : {"a.txt", "b.txt", "c.txt", "a.png"}) write_file(dir / f, "a text\n");
  }
  // Every tool is on "auto", so the path gate alone decides. The server is given the common parent
  // folder; it would carry out the outside calls if they got through.
  start({{"globalDefault", "auto"},
         {"toolOverrides", Json::object()},
         {"allowedPaths", {in.string()}}},
        8, 0.5,
        {{"fs", {{"command", peer_bin("mcp-server-filesystem")}, {"args", {base.path.string()}}}}});
  const auto at = [](const fs::path& dir, const char* name) { return (dir / name).string(); };
  // An array holding one edit object. The inside call later turns "a text" into "an edited text"
  // in b.txt.
  const Json edits = Json::array({{{"oldText", "a text"}, {"newText", "an edited text"}}});
  struct Gated {
    Call call;
    std::string refused;  // the path the refusal names
  };
  // One bad path is enough. read_multiple_files has its outside path second in a list, and
  // move_file is tried with the outside folder as destination and then as source. `refused` names
  // the offending path, not merely the first.
  const std::vector<Gated> outside = {
      {{"read_text_file", {{"path", at(out, "a.txt")}}}, at(out, "a.txt")},
      {{"read_media_file", {{"path", at(out, "a.png")}}}, at(out, "a.png")},
      {{"read_multiple_files", {{"paths", {at(in, "a.txt"), at(out, "b.txt")}}}}, at(out, "b.txt")},
      {{"edit_file", {{"path", at(out, "a.txt")}, {"edits", edits}}}, at(out, "a.txt")},
      {{"create_directory", {{"path", at(out, "new")}}}, at(out, "new")},
      {{"list_directory_with_sizes", {{"path", out.string()}}}, out.string()},
      {{"directory_tree", {{"path", out.string()}}}, out.string()},
      {{"move_file", {{"source", at(in, "c.txt")}, {"destination", at(out, "d.txt")}}},
       at(out, "d.txt")},
      {{"move_file", {{"source", at(out, "c.txt")}, {"destination", at(in, "e.txt")}}},
       at(out, "c.txt")},
  };
  // The same tools with allowed paths. The move of c.txt works only because the earlier attempt to
  // move that file outside was refused and left it in place.
  const std::vector<Call> inside = {
      {"read_text_file", {{"path", at(in, "a.txt")}}},
      {"read_media_file", {{"path", at(in, "a.png")}}},
      {"read_multiple_files", {{"paths", {at(in, "a.txt"), at(in, "b.txt")}}}},
      {"edit_file", {{"path", at(in, "b.txt")}, {"edits", edits}}},
      {"create_directory", {{"path", at(in, "new")}}},
      {"list_directory_with_sizes", {{"path", in.string()}}},
      {"directory_tree", {{"path", in.string()}}},
      {"move_file", {{"source", at(in, "c.txt")}, {"destination", at(in, "d.txt")}}},
  };
  // The outside calls form the first model reply and the inside calls the second, so their results
  // first appear in chats[1] and chats[2].
  std::vector<Call> first;
  for (const auto& g : outside) first.push_back(g.call);
  ollama_.push(tool_reply(first));
  ollama_.push(tool_reply(inside));
  ollama_.push(text_reply("done"));
  ASSERT_EQ(host_->call("send_prompt", {{"prompt", "files"}}, std::chrono::seconds(60))["result"],
            "done");

  const auto chats = ollama_.chats();
  ASSERT_EQ(chats.size(), 3u);
  const auto rows = audit();
  // Nine refused and eight permitted calls give 17 rows: a refused call is logged like one that
  // ran.
  ASSERT_EQ(rows.size(), outside.size() + inside.size());
  for (std::size_t i = 0; i < outside.size(); ++i) {
    SCOPED_TRACE(outside[i].call.name + " outside");
    // Turns a position from the front into one from the end: with nine calls, i = 0 asks for index
    // 8, which is the oldest message.
    EXPECT_EQ(tool_message(chats[1], outside.size() - 1 - i)["content"],
              "Denied: path '" + outside[i].refused +
                  "' is outside the allowed locations. Add it under Settings → Security to "
                  "permit access.");
    EXPECT_EQ(dig(rows[i], {"tool"}), outside[i].call.name);
    EXPECT_EQ(dig(rows[i], {"decision"}), "deny-path");
    EXPECT_EQ(dig(rows[i], {"ok"}), false);
  }
  for (std::size_t i = 0; i < inside.size(); ++i) {
    SCOPED_TRACE(inside[i].name + " inside");
    // chats[2] holds the nine earlier results as well. Counting from the end passes over them: i =
    // 0 gives index 7 of 17 messages, that is tools[9], the first inside result.
    const std::string content = tool_message(chats[2], inside.size() - 1 - i)["content"];
    EXPECT_EQ(content.find("Denied"), std::string::npos) << content;
    EXPECT_EQ(content.find("Error"), std::string::npos) << content;
    // The inside rows follow the outside ones, so they start at index 9.
    const auto& row = rows[outside.size() + i];
    EXPECT_EQ(dig(row, {"decision"}), "auto");
    EXPECT_EQ(dig(row, {"server"}), "fs");
    EXPECT_EQ(dig(row, {"ok"}), true);
  }
  // Nothing outside changed; inside, the calls took effect.
  for (const char* f : {"a.txt", "b.txt", "c.txt"}) {
    EXPECT_EQ(testing_support::read_file(out / f), "a text\n") << f;
  }
  // These three are what the refused create and move calls would have left behind.
  EXPECT_FALSE(fs::exists(out / "new"));
  EXPECT_FALSE(fs::exists(out / "d.txt"));
  EXPECT_FALSE(fs::exists(in / "e.txt"));
  EXPECT_EQ(testing_support::read_file(in / "b.txt"), "an edited text\n");
  EXPECT_TRUE(fs::is_directory(in / "new"));
  EXPECT_TRUE(fs::exists(in / "d.txt"));
  EXPECT_FALSE(fs::exists(in / "c.txt"));
}

// A server that stops answering after its handshake costs each prompt at
// most one reply wait, and the prompts do not queue behind each other.
TEST_F(AgentRun, OneStuckServerDoesNotStallConcurrentPrompts) {
  const std::string stdio = std::string(QUILL_SOURCE_DIR) + "/tests/peers/misbehaving/stdio.js";
  start(auto_tools(), 8, 0.5, {{"stuck", {{"command", "node"}, {"args", {stdio, "deaf"}}}}});
  constexpr int kPrompts = 20;
  // The replies are identical because the order in which the prompts reach the model is not fixed;
  // any prompt may take any reply.
  for (int i = 0; i < kPrompts; ++i) ollama_.push(text_reply("answer"));
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<int> ids;
  // All prompts are sent before an answer is read, so they are under way together. Waiting 10 s
  // each in turn, 20 of them would need 200 s, far over the 16 s allowed below.
  for (int i = 0; i < kPrompts; ++i) {
    ids.push_back(host_->send("send_prompt", {{"prompt", "p" + std::to_string(i)}}));
  }
  for (int id : ids) {
    auto a = host_->wait_answer(id, std::chrono::seconds(30));
    EXPECT_EQ(a["result"], "answer") << a.dump();
  }
  // One reply wait is 10 s; before, the prompts waited 10 s each in turn.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(16));
  // The stuck server is left out of every catalogue; the other one is not.
  for (const auto& chat : ollama_.chats()) {
    const std::string system = dig(chat, {"messages", 0, "content"}).get<std::string>();
    EXPECT_THAT(system, testing::HasSubstr("EVERYTHING SERVER ("));
  }
}

// Calls stuck on one server hold nothing else: a prompt that needs no tool,
// the tool listing, the health check are answered within one reply wait,
// and stop_mcp_server ends the stuck server at once, failing its calls.
TEST_F(AgentRun, StuckServerHoldsNoOtherPromptAndStopsAtOnce) {
  const std::string stdio = std::string(QUILL_SOURCE_DIR) + "/tests/peers/misbehaving/stdio.js";
  Json security = auto_tools();
  security["toolOverrides"]["shout"] = "auto";
  start(security, 8, 0.5, {{"stuck", {{"command", "node"}, {"args", {stdio, "stuck"}}}}});
  // The server still answers a listing at this point, which shows that it started properly. This
  // listing is also what the host falls back on once the server is stuck.
  ASSERT_THAT(ok_text(host_->call("list_mcp_tools")), testing::HasSubstr("shout"));
  constexpr int kStuck = 20;
  // The order of the queue matters: the first 20 requests must get the tool call, so these replies
  // come before the texts. Of the 30 texts, 20 close the stuck prompts and one answers "hello";
  // the rest are spare.
  for (int i = 0; i < kStuck; ++i) ollama_.push(tool_reply({{"shout", {{"text", "x"}}}}));
  for (int i = 0; i < kStuck + 10; ++i) ollama_.push(text_reply("answer"));
  std::vector<int> ids;
  for (int i = 0; i < kStuck; ++i) {
    ids.push_back(host_->send("send_prompt", {{"prompt", "stuck " + std::to_string(i)}}));
  }
  // Waits until each stuck run has announced its call. By then the tool replies are used up, so
  // the later "hello" prompt is sure to get a text.
  for (int i = 0; i < kStuck; ++i) {
    auto call = host_->wait_event("agent-step");
    ASSERT_TRUE(call.has_value()) << i;
    EXPECT_EQ((*call)["payload"]["tool"], "shout") << call->dump();
  }

  // One reply wait of the stuck server is 10 s.
  const auto within_a_reply_wait = [&](const char* cmd, OJson args) {
    const auto t0 = std::chrono::steady_clock::now();
    // The call may take 30 s while the check allows 10 s, so a slow command is reported as too
    // slow, with its name, and not as a missing answer.
    auto a = host_->call(cmd, std::move(args), std::chrono::seconds(30));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10)) << cmd;
    return a;
  };
  // This prompt also needs the tool catalogue, so it would be held up if building that had to wait
  // for the stuck server.
  EXPECT_EQ(within_a_reply_wait("send_prompt", {{"prompt", "hello"}})["result"], "answer");
  // While it is busy, what the server listed last stands in.
  EXPECT_THAT(ok_text(within_a_reply_wait("list_mcp_tools", OJson::object())),
              testing::HasSubstr("shout"));
  EXPECT_EQ(within_a_reply_wait("health_check", OJson::object())["ok"], true);

  const auto t0 = std::chrono::steady_clock::now();
  auto stopped = host_->call("stop_mcp_server", OJson::object(), std::chrono::seconds(30));
  // Two seconds is far below one reply wait, so the stop cannot have waited for the pending calls
  // to time out.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  EXPECT_EQ(stopped["result"], "All MCP servers stopped successfully") << stopped.dump();
  int told_stopped = 0;
  // A stopped call comes back to the model as an error text, so the stuck prompts still end with a
  // normal answer.
  for (int id : ids) {
    auto a = host_->wait_answer(id, std::chrono::seconds(30));
    EXPECT_EQ(a["result"], "answer") << a.dump();
  }
  for (const auto& e : host_->events()) {
    if (e["event"] == "agent-step" && e["payload"]["kind"] == "tool_result") {
      // The comparison gives true or false, which is added as 1 or 0.
      told_stopped += e["payload"]["summary"] == "Error: MCP server 'stuck' was stopped";
    }
  }
  // All but the calls that timed out before the stop were told why.
  EXPECT_GE(told_stopped, kStuck - 2);
}

// The log lines that record a row the store did not take, read as JSON.
std::vector<OJson> unstored_lines(const std::string& log) {
  // Collects the JSON part of each matching line. It relies on a record taking up exactly one
  // line, since it cuts at the next line break; parse throws if a record was split.
  std::vector<OJson> out;
  std::size_t at = 0;
  const std::string mark = " [WARN] {\"unstored\":";
  while ((at = log.find(mark, at)) != std::string::npos) {
    // Moves back to the opening brace: the mark is 20 characters long and its JSON part 12, so the
    // record starts 8 characters after the match.
    const std::size_t from = at + mark.size() - std::string("{\"unstored\":").size();
    const std::size_t end = log.find('\n', from);
    out.push_back(OJson::parse(log.substr(from, end - from)));
    // If the last line has no line break, `end` is npos: the record then runs to the end of the
    // log and the next search stops the loop.
    at = end;
  }
  return out;
}

// An audit row or run record that cannot be stored does not stop the run;
// the log keeps it whole, one JSON line each, with every column the table
// would have held. Two ways to fail: no database can be opened (a folder in
// its place), and a database that refuses the row (a trigger that raises).
TEST_F(AgentRun, FailedStoreWritesAreLoggedWhole) {
  // The same host runs both cases, so it has to cope with its database being replaced between
  // prompts.
  start(auto_tools());
  const fs::path db = home_.app_folder() / "quillark.db";
  // `spoil` makes the store fail, and `error_starts` is how the logged error must begin, which
  // shows that the intended failure happened and not some other one.
  struct Case {
    const char* name;
    std::function<void()> spoil;
    std::string error_starts;
  } cases[] = {
      {"no database",
       [&] {
         fs::remove(db);
         // A folder at the database's path cannot be opened as a file.
         fs::create_directories(db);
       },
       "Failed to open database: "},
      {"a trigger that raises",
       [&] {
         fs::remove(db);
         // The triggers need existing tables, so the host is made to create a new database first.
         // An ASSERT in this lambda leaves the lambda only.
         ASSERT_EQ(host_->call("list_runs")["ok"], true);  // the store with its tables
         platform::RunOptions options;
         // Runs before each insert into either table and aborts it with a fixed text. The database
         // opens normally, so the failure comes at the write and not at the opening.
         options.stdin_text =
             "CREATE TRIGGER refuse_audit BEFORE INSERT ON audit_log BEGIN SELECT "
             "RAISE(ABORT, 'database or disk is full'); END;\n"
             "CREATE TRIGGER refuse_runs BEFORE INSERT ON runs BEGIN SELECT "
             "RAISE(ABORT, 'database or disk is full'); END;\n";
         // Uses the sqlite3 command-line program, which must be installed on the machine; it reads
         // the statements from its standard input.
         auto r = platform::run_process({"sqlite3", "-batch", db.string()}, options);
         ASSERT_TRUE(r.ok() && r->exit_code == 0) << (r.ok() ? r->err : r.error());
       },
       "database or disk is full"},
  };
  const fs::path log_file = home_.app_folder() / "logs/quillark.log";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // remove_all, because the first case leaves a folder here. The log is removed too, so the
    // lines found below belong to this case alone; the host has to create the file again while
    // running.
    fs::remove_all(db);
    fs::remove(log_file);
    c.spoil();
    // The line break in the argument and the quotes in the answer test the escaping: written raw,
    // either would break the one-line JSON record.
    ollama_.push(tool_reply({{"echo", {{"message", "the argument\nover two lines"}}}}));
    ollama_.push(text_reply("stored nowhere \"quoted\""));
    auto answer = host_->call("send_prompt", {{"prompt", "the prompt ✓"}});
    EXPECT_EQ(answer["result"], "stored nowhere \"quoted\"");
    const std::string log = testing_support::read_file(log_file);
    const auto lines = unstored_lines(log);
    // The audit row fails during the run and the run record at its end, hence this order.
    ASSERT_EQ(lines.size(), 2u) << log;
    const OJson& row = lines[0];
    EXPECT_EQ(row["unstored"], "audit_log");
    EXPECT_THAT(row["error"].get<std::string>(), StartsWith(c.error_starts));
    EXPECT_THAT(row["timestamp"].get<std::string>(),
                testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}"));
    EXPECT_EQ(row["tool"], "echo");
    // The column is itself JSON text. After the log line is parsed, its line break is still the
    // two characters backslash and n.
    EXPECT_EQ(row["args_summary"], R"({"message":"the argument\nover two lines"})");
    EXPECT_EQ(row["decision"], "auto");
    EXPECT_EQ(row["server"], "everything");
    EXPECT_EQ(row["ok"], true);
    std::vector<std::string> keys;
    for (const auto& [k, v] : row.items()) keys.push_back(k);
    // ElementsAre also checks the order, which OJson keeps as written in the log.
    EXPECT_THAT(keys, ElementsAre("unstored", "error", "timestamp", "tool", "args_summary",
                                  "decision", "server", "ok"));
    const OJson& run = lines[1];
    keys.clear();
    for (const auto& [k, v] : run.items()) keys.push_back(k);
    EXPECT_THAT(keys, ElementsAre("unstored", "error", "prompt", "response", "steps_json",
                                  "created_at", "provider", "model"));
    EXPECT_EQ(run["unstored"], "runs");
    EXPECT_THAT(run["error"].get<std::string>(), StartsWith(c.error_starts));
    EXPECT_EQ(run["prompt"], "the prompt ✓");
    EXPECT_EQ(run["response"], "stored nowhere \"quoted\"");
    EXPECT_THAT(run["steps_json"].get<std::string>(), testing::HasSubstr(R"("action":"echo")"));
    EXPECT_EQ(run["provider"], "ollama");
    EXPECT_EQ(run["model"], "llama3.1");
  }
  // Only the user may read what the log keeps.
  EXPECT_EQ(fs::status(log_file).permissions() & (fs::perms::group_all | fs::perms::others_all),
            fs::perms::none);
}

// The result depends on the machine, so the test reads from the audit row which way the call went
// and checks that branch.
TEST_F(AgentRun, WifiToolNativeFirst) {
  start(auto_tools());
  ollama_.push(tool_reply({{"get_wifi_info", Json::object()}}));
  ollama_.push(text_reply("net"));
  EXPECT_EQ(host_->call("send_prompt", {{"prompt", "wifi?"}})["result"], "net");
  const std::string result = tool_message(ollama_.chat(1))["content"];
  const auto rows = audit();
  ASSERT_EQ(rows.size(), 1u);
  // "native" means the host answered by itself; otherwise the call fell through to the MCP
  // servers, none of which has this tool.
  if (dig(rows[0], {"server"}) == "native") {
    // A machine with a wireless device: the native card.
    EXPECT_EQ(result.rfind("**WiFi Status**\n\n**", 0), 0u) << result;
    EXPECT_NE(result.find("\n\nStatus: "), std::string::npos);
    EXPECT_EQ(dig(rows[0], {"ok"}), true);
    // A native call is recorded as a step just like one answered by a server.
    EXPECT_EQ(host_->call("get_recorded_steps")["result"].size(), 1u);
  } else {
    // No wireless device here: the probe fails and the MCP servers have no such tool.
    EXPECT_EQ(result, "Error: Tool 'get_wifi_info' not found in any MCP server");
    EXPECT_EQ(dig(rows[0], {"server"}), nullptr);
    EXPECT_EQ(dig(rows[0], {"ok"}), false);
    // The failed call is not recorded, although the run itself finished with an answer.
    EXPECT_EQ(host_->call("get_recorded_steps")["result"], OJson::array());
  }
}

}  // namespace
