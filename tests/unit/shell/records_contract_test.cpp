// The records that cross the bridge against their declaration in
// contract/records.json, which the page's types are generated from: what each
// back-end writer gives for a whole sample (every key in the declared order,
// each of its kind) and for a sparse one (optional keys may go), and what each
// reader requires and names in its errors. A field changed on one side only
// fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "agent/agent.h"
#include "core/json.h"
#include "db/db.h"
#include "llm/llm.h"
#include "mcp_multi/mcp_multi.h"
#include "shell/bridge.h"
#include "shell/health.h"
#include "support/declared_records.h"
#include "support/run_task.h"
#include "support/temp_home.h"
#include "system/system.h"
#include "triggers/trigger.h"
#include "update/update.h"
#include "workflows/workflows.h"

namespace {

using testing_support::OJson;
using testing_support::written_drift;

// Going through text turns the writer's output into the type the checker takes, and compares what
// would be sent, not the in-memory object.
OJson plain(const core::OrderedJson& j) { return OJson::parse(j.dump()); }

// One writer's output with what is needed to judge it. A record may appear several times, once for
// each shape its writer can give.
struct Written {
  std::string record;
  std::string sample;  // what the sample holds
  OJson json;          // the back end's writer applied to it
  bool whole;          // every optional field set
};

// These three values serve twice, as records of their own and as the parts of the health report,
// so the nested and the separate forms come from the same input.
llm::ProbeResult probe() { return {true, "OpenAI reachable"}; }
mcp_multi::McpHealth mcp_health() { return {2, 1, 7, "/w/mcp-servers/config.json", ""}; }
permissions::PermissionStatus permission_status() { return {true, false, true, {"automation"}}; }

std::vector<Written> written_records() {
  // The two triggers cover both ends: one has an interval and a folder, the other leaves both
  // unset.
  const triggers::Trigger every{"t1", "Hourly", "prompt", "hello", 3600, "/tmp/w", true};
  const triggers::Trigger bare{"t2", "Watch", "workflow", "wf", std::nullopt, std::nullopt, false};
  platform::Monitor named{"HDMI-1", {1920, 1080}, {0, 0}, 1.0};
  platform::Monitor unnamed{std::nullopt, {1366, 768}, {1920, 0}, 1.25};
  // The last value decides whether an absent key is a fault. The step without a tool is marked
  // false because its key may be left out. The audit entry without a server is marked true, since
  // there the key must still be written, with null as its value.
  return {
      {"AgentStep", "with a tool",
       plain(llm::to_json(llm::AgentStep{1, "tool_call", "read_file", "…"})), true},
      {"AgentStep", "without a tool",
       plain(llm::to_json(llm::AgentStep{2, "final", std::nullopt, "Done"})), false},
      {"ApprovalRequest", "a file tool",
       plain(agent::approval_request("r1", "read_file", core::Json{{"path", "~/a.txt"}})), true},
      {"ApprovalRequest", "another tool",
       plain(agent::approval_request("r2", "send_email", core::Json{{"to", "a@b"}})), false},
      {"RecordedStep", "a call",
       OJson::parse(agent::recorded_step("read_file", {{"path", "/x"}}).dump()), true},
      {"ProbeResult", "a probe", plain(llm::to_json(probe())), true},
      {"McpHealth", "a status", plain(mcp_multi::to_json(mcp_health())), true},
      {"PermissionStatus", "a status", plain(permissions::to_json(permission_status())), true},
      {"HealthReport", "a report",
       plain(shell::to_json(shell::HealthReport{probe(), mcp_health(), permission_status()})),
       true},
      {"OllamaStatus", "a server", plain(ollama::to_json({true, {"llama3.1:latest"}})), true},
      {"RunRecord", "a run",
       plain(db::to_json(
           db::RunRecord{7, "hi", "hello", "[]", "2026-12-17 10:00:00", "openai", "m"})),
       true},
      {"AuditEntry", "with a server",
       plain(db::to_json(
           db::AuditEntry{"2026-12-17 10:00:00", "read_file", "path=/x", "auto", "fs", true})),
       true},
      {"AuditEntry", "without a server",
       plain(db::to_json(
           db::AuditEntry{"2026-12-17 10:00:00", "x", "", "deny", std::nullopt, false})),
       true},
      {"Trigger", "every field", plain(triggers::to_json(every)), true},
      {"Trigger", "no interval or folder", plain(triggers::to_json(bare)), true},
      {"TriggerResult", "done", plain(triggers::trigger_result(every, std::string("ok"))), true},
      {"TriggerResult", "failed",
       plain(triggers::trigger_result(bare, core::err("no such workflow"))), true},
      {"MemoryUsage", "a process", plain(apps::to_json(apps::MemoryUsage{5u << 20, 5})), true},
      {"UpdateInfo", "an offer", plain(update::to_json(update::UpdateInfo{true, "1.1.0", "notes"})),
       true},
      {"UpdateInfo", "none", plain(update::to_json(update::UpdateInfo{})), true},
      {"Size", "a size", plain(shell::size_json({800, 600})), true},
      {"Point", "a point", plain(shell::point_json({-10, 20})), true},
      {"Monitor", "named", plain(shell::monitor_json(named)), true},
      {"Monitor", "unnamed", plain(shell::monitor_json(unnamed)), true},
  };
}

// The records the page sends or stores, checked through their readers below.
const std::set<std::string> kRead = {"AppSettings", "SecuritySettings", "Trigger", "Workflow",
                                     "WorkflowStep"};

// The sets are compared for equality, so it fails both ways: a declared record that nothing here
// covers, and a covered name that is not declared. Adding a record to the declaration therefore
// calls for a sample or a reader check.
TEST(RecordsContract, EveryDeclaredRecordIsChecked) {
  std::set<std::string> checked = kRead;
  // A record that is both written and read, such as the trigger, appears in both sources; the set
  // merges the two.
  for (const auto& w : written_records()) checked.insert(w.record);
  std::set<std::string> declared;
  for (const auto& [name, record] : testing_support::records_declaration()["records"].items()) {
    declared.insert(name);
  }
  EXPECT_EQ(checked, declared);
}

TEST(RecordsContract, WritersWriteTheDeclaredFields) {
  testing_support::TempHome home;
  for (const auto& w : written_records()) {
    SCOPED_TRACE(w.record + " " + w.sample + ": " + w.json.dump());
    // Comparing with an empty list, instead of testing for emptiness, makes a failure print every
    // drift found. The expectation is not fatal, so the remaining records are still checked.
    EXPECT_EQ(written_drift(w.record, w.json, w.whole), std::vector<std::string>{});
  }
}

// The wire's key spellings that the page and the stored rows rely on.
TEST(RecordsContract, TheAuditEntryKeepsItsUnderscore) {
  const auto fields = testing_support::declared_fields("AuditEntry");
  // Stops the test before the third field is read from a list that is too short.
  ASSERT_GE(fields.size(), 3u);
  EXPECT_EQ(fields[2].first, "args_summary");
}

TEST(RecordsContract, TheTriggerReaderReadsTheDeclaredFields) {
  // Adapts the reader to one string: empty means accepted, anything else is the error text. Parse
  // failures and reader refusals come back the same way, so a sample that is not valid JSON cannot
  // count as accepted.
  const auto read = [](const std::string& text) -> std::string {
    auto v = core::parse_json(text);
    if (!v.ok()) return v.error();
    auto t = triggers::read_trigger(*v);
    return t.ok() ? "" : t.error();
  };
  EXPECT_EQ(
      testing_support::reader_drift("Trigger", testing_support::declared_sample("Trigger"), read),
      std::vector<std::string>{});
  // What it reads is what it writes back.
  auto v = core::parse_json(testing_support::declared_sample("Trigger").dump());
  ASSERT_TRUE(v.ok());
  auto t = triggers::read_trigger(*v);
  ASSERT_TRUE(t.ok()) << t.error();
  // Reading and writing again must give the sample back, which catches a field that the reader
  // accepts but does not keep.
  EXPECT_EQ(plain(triggers::to_json(*t)), testing_support::declared_sample("Trigger"));
}

// A workflow document is stored as sent; the back end reads its id (the
// file's name) and its steps' action, params and delay.
TEST(RecordsContract, WorkflowsAreReadByTheDeclaredKeys) {
  testing_support::TempHome home;
  const OJson sample = testing_support::declared_sample("Workflow");
  // The sample is parsed again into the JSON type that the workflow functions take. Every variant
  // below starts as a copy of this document.
  const core::Json doc = core::Json::parse(sample.dump());
  auto saved = workflows::save_workflow(doc);
  ASSERT_TRUE(saved.ok()) << saved.error();
  auto dir = workflows::get_workflows_dir();
  ASSERT_TRUE(dir.ok());
  // The id becomes the file name, so an id of `w1` would be looked for as `w1.json`.
  EXPECT_TRUE(std::filesystem::exists(*dir / (sample["id"].get<std::string>() + ".json")));
  auto loaded = workflows::load_workflows();
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  // The exact count relies on a store that is empty at the start, and it guards the `front()` call
  // that follows.
  ASSERT_EQ(loaded->size(), 1u);
  EXPECT_EQ(loaded->front(), doc);  // stored whole (keys ascending, as files are written)

  std::vector<std::pair<std::string, core::Json>> ran;
  // This lambda is a coroutine, and its captures live in the closure, not in the coroutine frame.
  // The runner must therefore outlive each run, which it does as a local that is declared before
  // the runs and waited on by them.
  const workflows::ToolRunner runner =
      [&ran](std::string tool,
             core::Json params) -> boost::asio::awaitable<core::Result<workflows::StepResult>> {
    ran.emplace_back(std::move(tool), std::move(params));
    co_return workflows::StepResult{"ok", false};
  };
  auto two = doc;
  // The first step is repeated so that the count of two below shows the run going on after a step
  // has finished.
  two["steps"].push_back(two["steps"][0]);
  auto done = testing_support::run_task(workflows::execute_workflow(two, runner));
  ASSERT_TRUE(done.ok()) << done.error();
  const OJson step = sample["steps"][0];
  ASSERT_EQ(ran.size(), 2u);
  EXPECT_EQ(ran[0].first, step["action"].get<std::string>());
  // The parameters must reach the runner unchanged; the text round trip only brings both sides to
  // the same JSON type.
  EXPECT_EQ(OJson::parse(ran[0].second.dump()), step["params"]);

  // The required keys, each left out.
  auto no_id = doc;
  // Each variant is a new copy with a single key removed, so the error can only come from that
  // key. The id is tested on saving, where it names the file, while the steps and their action are
  // tested on execution.
  no_id.erase("id");
  EXPECT_EQ(workflows::save_workflow(no_id).error(), "Workflow missing id");
  auto no_steps = doc;
  no_steps.erase("steps");
  EXPECT_EQ(testing_support::run_task(workflows::execute_workflow(no_steps, runner)).error(),
            "Invalid workflow format");
  auto no_action = doc;
  no_action["steps"][0].erase("action");
  EXPECT_EQ(testing_support::run_task(workflows::execute_workflow(no_action, runner)).error(),
            "Step missing action");
}

// The checker itself: each kind of drift is reported.
TEST(RecordsContract, DriftIsReported) {
  // A correct record comes first and must give no drift; otherwise the failures below would prove
  // nothing. Its server is null, which is allowed for that field.
  const OJson good = OJson::parse(R"({"timestamp":"t","tool":"x","args_summary":"",
      "decision":"auto","server":null,"ok":true})");
  EXPECT_EQ(written_drift("AuditEntry", good), std::vector<std::string>{});
  // Each entry departs from the correct record in one way: a key respelled, dropped or moved, a
  // number where a boolean belongs, or a null where none is allowed.
  struct Case {
    const char* name;
    const char* json;
    std::string want;
  } cases[] = {
      {"renamed",
       R"({"timestamp":"t","tool":"x","argsSummary":"","decision":"auto","server":null,"ok":true})",
       "AuditEntry.argsSummary: not declared"},
      {"left out", R"({"timestamp":"t","tool":"x","args_summary":"","decision":"auto","ok":true})",
       "AuditEntry.server: not written"},
      {"moved",
       R"({"tool":"x","timestamp":"t","args_summary":"","decision":"auto","server":null,"ok":true})",
       "AuditEntry.timestamp: out of the declared order"},
      {"kind",
       R"({"timestamp":"t","tool":"x","args_summary":"","decision":"auto","server":null,"ok":1})",
       "AuditEntry.ok: 1 is not boolean"},
      {"null",
       R"({"timestamp":null,"tool":"x","args_summary":"","decision":"auto","server":null,"ok":true})",
       "AuditEntry.timestamp: null, declared not nullable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto drift = written_drift("AuditEntry", OJson::parse(c.json));
    // The expected message is searched for among the results, because one change can cause
    // several: a renamed key is undeclared under its new name and absent under its old one.
    EXPECT_NE(std::find(drift.begin(), drift.end(), c.want), drift.end())
        << ::testing::PrintToString(drift);
  }
  // Nested records and closed word lists.
  EXPECT_EQ(
      written_drift("HealthReport", OJson::parse(R"({"provider":{"ok":true},"mcp":{"serversTotal":0,
                              "serversStarted":0,"tools":0},"permissions":{"accessibility":true,
                              "screenRecording":true}})"),
                    false),
      std::vector<std::string>{"HealthReport.provider.ProbeResult.message: not written"});
  // A field with a closed list of words refuses other strings even though the type is right. The
  // whole result is compared, so the null interval and folder must raise nothing.
  EXPECT_EQ(written_drift("Trigger", OJson::parse(R"({"id":"a","name":"b","kind":"cron",
                              "payload":"p","intervalSecs":null,"watchPath":null,"enabled":true})")),
            std::vector<std::string>{"Trigger.kind: \"cron\" is not text"});
}

}  // namespace
