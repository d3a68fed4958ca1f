// Workflows and triggers through the real binary with a real MCP server
// (server-everything over stdio): replays under the policy gate, approvals,
// trigger runs on an interval and on file changes, and their audit rows.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/declared_records.h"
#include "support/host_process.h"
#include "support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::dig;
using testing_support::HostProcess;
using testing_support::OJson;
using testing_support::read_file;
using testing_support::TempHome;
using testing_support::write_file;

// A HOME with settings whose overrides fix the policy of the tools used here,
// and a working folder whose MCP configuration names server-everything.
class AutomationHost : public ::testing::Test {
 protected:
  // The order matters: settings and the MCP configuration are on disk before the host starts, and
  // the servers are up before a test body runs. A failed server start ends the test here, since
  // the replays need the tools.
  void SetUp() override {
    fs::create_directories(home_.app_folder());
    write_file(
        home_.app_folder() / "settings.json",
        testing_support::patched(
            testing_support::declared_defaults("AppSettings"),
            R"({"security":{"toolOverrides":{"echo": "auto", "get-sum": "deny", "get-env": "ask", "no-such-tool": "auto"}}})")
            .dump(2));
    cwd_ = home_.path() / "work";
    testing_support::write_everything_config(cwd_);
    host_.emplace(home_.path(), std::map<std::string, std::string>{}, cwd_);
    auto started = host_->start_mcp_servers();
    ASSERT_EQ(started["ok"], true) << started.dump();
  }

  // Valid only once SetUp has filled host_; dereferencing the empty optional is undefined.
  HostProcess& host() { return *host_; }

  // Audit rows oldest first as "tool decision".
  std::vector<std::string> audit() {
    auto a = host().call("get_audit_log", {{"limit", -1}});
    std::vector<std::string> rows;
    for (const auto& e : a["result"]) {
      // The log arrives newest first, and inserting at the front turns it round. Answers of [echo
      // auto, get-sum deny] become {"get-sum deny", "echo auto"}.
      rows.insert(rows.begin(), dig(e, {"tool"}).get<std::string>() + " " +
                                    dig(e, {"decision"}).get<std::string>());
    }
    return rows;
  }

  // Every trigger-result event seen within `window`.
  std::vector<OJson> results_within(std::chrono::milliseconds window) {
    std::vector<OJson> out;
    const auto end = std::chrono::steady_clock::now() + window;
    for (;;) {
      // The remaining time is worked out afresh on each pass, so many events cannot stretch the
      // wait beyond the window: after an event at 2s of a 5s window, the next wait gets 3s.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left <= 0ms) break;
      auto e = host().wait_event("trigger-result", left);
      if (!e) break;
      out.push_back((*e)["payload"]);
    }
    return out;
  }

  // Uses EXPECT, so a refused trigger is reported with the whole answer while the test goes on.
  OJson create(OJson trigger) {
    auto a = host().call("create_trigger", {{"trigger", trigger}});
    EXPECT_EQ(a["ok"], true) << a.dump();
    return a;
  }

  TempHome home_;
  fs::path cwd_;
  // Optional because the process may start only after SetUp has written its files. Declared after
  // home_, it is destroyed first, before the folder it works in.
  std::optional<HostProcess> host_;
};

// Builds one workflow step; step("echo", {{"message", "x"}}) gives
// {"action":"echo","params":{"message":"x"}}.
OJson step(std::string action, OJson params) {
  return OJson{{"action", std::move(action)}, {"params", std::move(params)}};
}

// The policy comes from the overrides in SetUp: echo is auto, get-sum is deny, and no-such-tool is
// auto although no server offers it.
TEST_F(AutomationHost, ReplayGoesOnAfterARefusalAndStopsAtAnError) {
  OJson wf = {{"id", "wf-1"},
              {"name", "Demo"},
              {"steps",
               {step("echo", {{"message", "one"}}), step("get-sum", {{"a", 1}, {"b", 2}}),
                step("echo", {{"message", "three"}})}}};
  ASSERT_EQ(host().call("save_workflow", {{"workflow", wf}})["ok"], true);
  auto listed = host().call("load_workflows");
  ASSERT_EQ(listed["result"].size(), 1u);
  EXPECT_EQ(listed["result"][0]["id"], "wf-1");

  // Replays the workflow as load_workflows returned it, so the run also proves that the steps
  // survive saving and loading.
  auto replay = host().call("execute_workflow", {{"workflow", listed["result"][0]}}, 60s);
  ASSERT_EQ(replay["ok"], true) << replay.dump();
  // A refused step keeps its number and is marked, but is not counted as run: three steps with one
  // denied give 2 run and 1 refused.
  EXPECT_EQ(replay["result"],
            "**Workflow Completed**\n\nStep 1: echo\nStep 2: get-sum (refused)\nStep 3: echo\n\n"
            "Steps run: 2, refused: 1");
  // The refusal leaves an audit row of its own, in step order between the two echo calls.
  EXPECT_EQ(audit(), (std::vector<std::string>{"echo auto", "get-sum deny", "echo auto"}));

  auto missing = host().call(
      "execute_workflow",
      {{"workflow", {{"steps", {step("echo", {{"message", "x"}}), {{"params", 1}}}}}}}, 60s);
  EXPECT_EQ(missing["error"], "Step missing action");

  auto failed =
      host().call("execute_workflow",
                  {{"workflow",
                    {{"steps",
                      {step("echo", {{"message", "x"}}), step("no-such-tool", OJson::object()),
                       step("echo", {{"message", "never"}})}}}}},
                  60s);
  // Steps are numbered from one in the error. The auto override lets the call past the policy, so
  // the failure comes from looking up the tool.
  EXPECT_EQ(failed["error"], "Step 2 failed: Tool 'no-such-tool' not found in any MCP server");
  const auto rows = audit();
  ASSERT_FALSE(rows.empty());
  // This being the newest row shows two things: the failed call was still audited, and the echo
  // after it never ran.
  EXPECT_EQ(rows.back(), "no-such-tool auto");
}

TEST_F(AutomationHost, AskStepWaitsForTheUsersAnswer) {
  OJson wf = {{"steps", {step("get-env", OJson::object()), step("echo", {{"message", "after"}})}}};
  // Sent without waiting, because the answer comes only after the approval; a blocking call here
  // would leave nobody to give it.
  const int approved_id = host().send("execute_workflow", {{"workflow", wf}});
  auto request = host().wait_event("approval-request", 30s);
  ASSERT_TRUE(request.has_value());
  const OJson& req = dig(*request, {"payload"});
  EXPECT_EQ(dig(req, {"tool"}), "get-env");
  EXPECT_EQ(dig(req, {"args"}), OJson::object());
  // Gives a step that wrongly ran ahead of the answer time to show up in the audit log.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(audit(), std::vector<std::string>{}) << "nothing runs before the answer";
  // The id from the event ties the answer to the waiting step; the replay's own answer is then
  // collected under the id that send returned.
  host().call("respond_approval", {{"requestId", dig(req, {"id"})}, {"approved", true}});
  auto done = host().wait_answer(approved_id, 60s);
  EXPECT_EQ(done["ok"], true) << done.dump();
  EXPECT_EQ(audit(), (std::vector<std::string>{"get-env ask-approved", "echo auto"}));

  const int rejected_id = host().send("execute_workflow", {{"workflow", wf}});
  request = host().wait_event("approval-request", 30s);
  ASSERT_TRUE(request.has_value());
  host().call("respond_approval",
              {{"requestId", (*request)["payload"]["id"]}, {"approved", false}});
  auto rejected = host().wait_answer(rejected_id, 60s);
  EXPECT_EQ(rejected["ok"], true) << "a rejected step does not stop the replay";
  const auto rows = audit();
  ASSERT_GE(rows.size(), 2u);
  // The log still holds the two rows of the approved run, so the rows of this run are picked from
  // the end.
  EXPECT_EQ(rows[rows.size() - 2], "get-env ask-rejected");
  EXPECT_EQ(rows.back(), "echo auto");
}

// Covers the delay before the first run, the repeats, intervals of zero and below, and switching a
// trigger off.
TEST_F(AutomationHost, IntervalTriggersFireOneIntervalAfterTheyAreSeen) {
  ASSERT_EQ(
      host().call("save_workflow",
                  {{"workflow",
                    {{"id", "wf-echo"}, {"steps", {step("echo", {{"message", "tick"}})}}}}})["ok"],
      true);
  // Taken before the first create call, so the measured time also includes the creation of all
  // three triggers; the upper bound leaves room for that.
  const auto created = std::chrono::steady_clock::now();
  create({{"id", "every2"},
          {"name", "Every two"},
          {"kind", "workflow"},
          {"payload", "wf-echo"},
          {"intervalSecs", 2}});
  // An interval of 0, like the -1 below, is accepted and stored, but must never fire.
  create({{"id", "zero"},
          {"name", "Zero"},
          {"kind", "workflow"},
          {"payload", "wf-echo"},
          {"intervalSecs", 0}});
  create({{"id", "negative"},
          {"name", "Negative"},
          {"kind", "workflow"},
          {"payload", "wf-echo"},
          {"intervalSecs", -1}});
  auto first = host().wait_event("trigger-result", 10s);
  ASSERT_TRUE(first.has_value());
  const auto after = std::chrono::steady_clock::now() - created;
  EXPECT_GE(after, 1500ms) << "not at once";
  EXPECT_LE(after, 4500ms);
  // Compares the dumped text, which fixes the names, the order and the number of the payload's
  // fields along with their values.
  EXPECT_EQ(
      (*first)["payload"].dump(),
      R"j({"id":"every2","name":"Every two","ok":true,"text":"Workflow 'wf-echo' completed (1 steps)"})j");
  auto more = results_within(5s);
  std::set<std::string> ids;
  for (const auto& r : more) ids.insert(r["id"].get<std::string>());
  // The two triggers without a positive interval would appear here if they fired.
  EXPECT_EQ(ids, std::set<std::string>{"every2"});
  EXPECT_GE(more.size(), 1u);
  // At one run every 2s, a 5s window holds two or three; the lower bound of one leaves slack for a
  // slow machine.
  EXPECT_LE(more.size(), 3u);

  ASSERT_EQ(host().call("set_trigger_enabled", {{"id", "every2"}, {"enabled", false}})["ok"], true);
  results_within(1200ms);  // a run already started may still report
  // The window is longer than the 2s interval, so a trigger still active would be caught.
  EXPECT_TRUE(results_within(3s).empty());
  auto list = host().call("list_triggers");
  // Switching off keeps the trigger in the list, and the two that never fire are listed as well.
  ASSERT_EQ(list["result"].size(), 3u);
  EXPECT_EQ(
      list["result"][0].dump(),
      R"({"id":"every2","name":"Every two","kind":"workflow","payload":"wf-echo","intervalSecs":2,"watchPath":null,"enabled":false})");
}

TEST_F(AutomationHost, FileTriggersFireOncePerBurstAndNeverOnReads) {
  ASSERT_EQ(host().call(
                "save_workflow",
                {{"workflow",
                  {{"id", "wf-echo"}, {"steps", {step("echo", {{"message", "changed"}})}}}}})["ok"],
            true);
  const fs::path watched = home_.path() / "watched";
  fs::create_directories(watched);
  // Written before the trigger exists, so its creation cannot count as a change.
  write_file(watched / "existing.txt", "content");
  create({{"id", "files"},
          {"name", "Files"},
          {"kind", "workflow"},
          {"payload", "wf-echo"},
          {"watchPath", watched.string()}});
  std::this_thread::sleep_for(500ms);  // the reload has rebuilt the watcher

  // Reading fires nothing.
  EXPECT_EQ(read_file(watched / "existing.txt"), "content");
  for (const auto& e : fs::directory_iterator(watched)) (void)e;
  // A watcher that reacted to opening or listing would have reported within this window.
  EXPECT_TRUE(results_within(2500ms).empty());

  // A file written in a sub-folder made after the trigger: exactly one run.
  fs::create_directories(watched / "later");
  write_file(watched / "later" / "new.txt", "x");
  // Making the folder and writing the file are two changes close together, and they must give a
  // single run. The file also shows that folders made later are watched.
  auto r = results_within(3500ms);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0]["id"], "files");
  EXPECT_EQ(r[0]["ok"], true);

  // A burst of writes: one run, and none after the burst.
  for (int i = 0; i < 20; ++i) {
    // The temporary stream closes at the end of the statement, so each pass is a separate open,
    // append and close: 20 changes spread over about one second.
    std::ofstream(watched / "later" / "new.txt", std::ios::app) << i;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(results_within(4s).size(), 1u);

  // After the trigger is deleted, changes fire nothing.
  ASSERT_EQ(host().call("delete_trigger", {{"id", "files"}})["ok"], true);
  // Leaves time for the deletion to reach the watcher before the next change is made.
  std::this_thread::sleep_for(300ms);
  write_file(watched / "after-delete.txt", "x");
  EXPECT_TRUE(results_within(2500ms).empty());
}

// Nobody is there to answer during a trigger run, so a tool set to ask has to be refused without a
// request, and the run goes on.
TEST_F(AutomationHost, TriggerRunsRefuseInsteadOfAsking) {
  ASSERT_EQ(host().call(
                "save_workflow",
                {{"workflow",
                  {{"id", "wf-ask"},
                   {"steps",
                    {step("get-env", OJson::object()), step("echo", {{"message", "x"}})}}}}})["ok"],
            true);
  // A well-formed workflow placed in the app folder, for the "../outside" payload below to aim at;
  // the trigger must fail on the name itself.
  write_file(home_.app_folder() / "outside.json", R"({"steps":[{"action":"echo"}]})");
  create({{"id", "ask"},
          {"name", "Ask"},
          {"kind", "workflow"},
          {"payload", "wf-ask"},
          {"intervalSecs", 1}});
  create({{"id", "escape"},
          {"name", "Escape"},
          {"kind", "workflow"},
          {"payload", "../outside"},
          {"intervalSecs", 1}});
  std::map<std::string, OJson> first;
  const auto end = std::chrono::steady_clock::now() + 10s;
  // Both triggers repeat every second, so results may come several times and in either order.
  // emplace keeps the first result for each id, and the deadline ends the loop if one of them
  // never reports.
  while (first.size() < 2 && std::chrono::steady_clock::now() < end) {
    auto e = host().wait_event("trigger-result", 5s);
    if (!e) break;
    first.emplace((*e)["payload"]["id"].get<std::string>(), (*e)["payload"]);
  }
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first["ask"]["ok"], true);
  // The refused get-env is included in this count: two steps completed, though only echo ran. The
  // refusal does not make the run fail either, as ok is true.
  EXPECT_EQ(first["ask"]["text"], "Workflow 'wf-ask' completed (2 steps)");
  EXPECT_EQ(first["escape"]["ok"], false);
  // The message must name the rule on plain file names, which tells this refusal apart from a
  // workflow that could not be found.
  EXPECT_NE(first["escape"]["text"].get<std::string>().find("plain file name"), std::string::npos);
  ASSERT_EQ(host().call("delete_trigger", {{"id", "ask"}})["ok"], true);
  ASSERT_EQ(host().call("delete_trigger", {{"id", "escape"}})["ok"], true);

  const auto rows = audit();
  ASSERT_GE(rows.size(), 2u);
  // Recorded with the same decision as a rejection by the user in AskStepWaitsForTheUsersAnswer,
  // though nobody was asked.
  EXPECT_EQ(rows[0], "get-env ask-rejected");
  EXPECT_EQ(rows[1], "echo auto");
  // Goes through the host's collected output instead of waiting for an event, so a request sent at
  // any point in the runs is found. The default value covers lines that have no event field.
  for (const auto& line : host().lines()) {
    EXPECT_NE(line.value("event", ""), "approval-request");
    EXPECT_NE(line.value("event", ""), "agent-step");
  }
  EXPECT_EQ(host().call("list_runs")["result"], OJson::array()) << "a trigger run stores no run";
}

TEST_F(AutomationHost, TriggerCommandArguments) {
  // Lacks both kind and payload, so it must be refused.
  auto bad = host().call("create_trigger", {{"trigger", {{"id", "x"}, {"name", "n"}}}});
  EXPECT_EQ(bad["ok"], false);
  // An explicit null for enabled is refused, whereas leaving the field out is fine and gives true,
  // as the last check shows.
  auto enabled_null = host().call(
      "create_trigger",
      {{"trigger",
        {{"id", "x"}, {"name", "n"}, {"kind", "prompt"}, {"payload", "p"}, {"enabled", nullptr}}}});
  EXPECT_EQ(enabled_null["ok"], false);
  // Neither refused trigger may have been stored.
  EXPECT_EQ(host().call("list_triggers")["result"], OJson::array());
  // Deleting an unknown id succeeds, so a caller need not check that the trigger exists.
  EXPECT_EQ(host().call("delete_trigger", {{"id", "never-existed"}})["ok"], true);
  auto defaults = create({{"id", "d"}, {"name", "n"}, {"kind", "prompt"}, {"payload", "p"}});
  // The fields left out come back filled in: null for intervalSecs and watchPath, true for
  // enabled.
  EXPECT_EQ(
      host().call("list_triggers")["result"][0].dump(),
      R"({"id":"d","name":"n","kind":"prompt","payload":"p","intervalSecs":null,"watchPath":null,"enabled":true})");
}

}  // namespace

namespace {

// Stands outside the fixture because the home has to be spoilt before the host starts, and no MCP
// server is needed.
TEST(TriggersHost, StoreErrorsAreTheCommandsErrors) {
  TempHome home;
  // A folder where the database file belongs: every open fails.
  fs::create_directories(home.app_folder() / "quillark.db");
  HostProcess host(home.path());
  const OJson t = {{"id", "x"}, {"name", "n"}, {"kind", "prompt"}, {"payload", "p"}};
  // Each command gets valid arguments, so the database is the only thing left to fail; the reading
  // command must report the error too instead of an empty list.
  for (const auto& [cmd, args] : std::vector<std::pair<std::string, OJson>>{
           {"create_trigger", {{"trigger", t}}},
           {"delete_trigger", {{"id", "x"}}},
           {"set_trigger_enabled", {{"id", "x"}, {"enabled", true}}},
           {"list_triggers", OJson::object()}}) {
    SCOPED_TRACE(cmd);
    auto a = host.call(cmd, args);
    EXPECT_EQ(a["ok"], false);
    // Only the prefix is fixed; the reason after it is left open.
    EXPECT_TRUE(a["error"].get<std::string>().starts_with("Failed to open database: ")) << a.dump();
  }
}

}  // namespace
