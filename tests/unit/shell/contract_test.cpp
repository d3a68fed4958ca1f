// The back end against the bridge declaration (contract/bridge.json): the
// command table (the same names, each run as declared, each reading the
// declared keys in the declared order with the declared kinds and refusing
// with the declared texts), the bridge's window and app operations, and the
// event names the modules emit; and against the records declaration
// (contract/records.json): the settings records' fields, kinds and defaults.
#include "shell/contract.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>

#include "agent/agent.h"
#include "core/runtime.h"
#include "settings/settings.h"
#include "shell/bridge.h"
#include "shell/commands.h"
#include "shell/tray_menu.h"
#include "support/declared_records.h"
#include "support/temp_home.h"
#include "table_invoke.h"
#include "triggers/triggers.h"

namespace {

using shell::Answer;
using shell::Call;
using shell::CommandTable;
using shell::Contract;
using shell::OrderedJson;
using shell::Runs;

// Every event name the back end emits, as its module spells it.
const std::vector<std::string_view> kEmittedEvents = {
    agent::kAgentStepEvent,    agent::kApprovalRequestEvent, triggers::kTriggerResultEvent,
    shell::kOpenSettingsEvent, shell::kOpenWorkflowsEvent,   shell::kNewSessionEvent,
    shell::kFocusEvent,
};

// A declared text with its {name} parts filled in.
std::string filled(std::string text, const std::map<std::string, std::string>& parts) {
  for (const auto& [name, value] : parts) {
    const std::string marker = "{" + name + "}";
    for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at)) {
      text.replace(at, marker.size(), value);
      at += value.size();
    }
  }
  return text;
}

std::vector<std::string> names(const std::vector<shell::OperationDecl>& ops) {
  std::vector<std::string> out;
  for (const auto& op : ops) out.push_back(op.name);
  std::sort(out.begin(), out.end());
  return out;
}

Contract declaration() {
  auto c = shell::bridge_contract();
  EXPECT_TRUE(c.ok()) << c.error();
  return c.ok() ? std::move(c).value() : Contract{};
}

class ContractTest : public ::testing::Test {
 protected:
  testing_support::TempHome home;
  core::Runtime runtime{2};
  CommandTable table{runtime.executor()};
  Contract contract = declaration();

  void SetUp() override { shell::register_all_commands(table, shell::Services{}); }
};

TEST_F(ContractTest, EveryRegisteredCommandIsDeclaredAndRunsAsDeclared) {
  EXPECT_EQ(shell::contract_mismatches(table, contract), std::vector<std::string>{});
}

TEST_F(ContractTest, NamesAreDeclaredOnce) {
  std::set<std::string> commands, events;
  for (const auto& c : contract.commands) EXPECT_TRUE(commands.insert(c.name).second) << c.name;
  for (const auto& e : contract.events) EXPECT_TRUE(events.insert(e.name).second) << e.name;
  EXPECT_EQ(table.names().size(), contract.commands.size());
}

// Each name the back end emits is declared, and each declared event is emitted.
TEST_F(ContractTest, EmittedEventsAreTheDeclaredOnes) {
  std::set<std::string> emitted(kEmittedEvents.begin(), kEmittedEvents.end());
  std::set<std::string> declared;
  for (const auto& e : contract.events) declared.insert(e.name);
  EXPECT_EQ(emitted, declared);
}

// The bridge serves exactly the declared window and app operations, and the
// page may call exactly those.
TEST_F(ContractTest, BridgeOperationsAreTheDeclaredOnes) {
  EXPECT_EQ(shell::bridge_window_operations(), names(contract.window_operations));
  EXPECT_EQ(shell::bridge_app_operations(), names(contract.app_operations));
  EXPECT_EQ(names(contract.open_operations), std::vector<std::string>{"openExternal"});
  auto context = shell::build_app_context();
  ASSERT_TRUE(context.ok()) << context.error();
  const auto& granted = context.value().window_operations;
  EXPECT_EQ(std::vector<std::string>(granted.begin(), granted.end()),
            names(contract.window_operations));
  const auto& app = context.value().app_operations;
  EXPECT_EQ(std::vector<std::string>(app.begin(), app.end()), names(contract.app_operations));
  const std::string script = shell::bridge_script("quillark");
  for (const auto& op : contract.window_operations) {
    EXPECT_NE(script.find(op.name + ": ("), std::string::npos) << op.name;
  }
}

// The table's refusals are the declared texts (the page's fake bridge answers with them too).
TEST_F(ContractTest, RefusalsAreTheDeclaredTexts) {
  const auto& r = contract.refusals;
  const auto text = [&r](const std::string& name) {
    auto it = r.find(name);
    return it == r.end() ? "(no refusal " + name + ")" : it->second;
  };
  const auto invalid = [&](const std::string& type, const std::string& kind,
                           const std::string& wire = "") {
    return filled(
        text("invalid type"),
        {{"type", type}, {"expected", filled(text("expected " + kind), {{"wire", wire}})}});
  };
  const auto refused = [&](const std::string& command, const std::string& key,
                           const std::string& reason) {
    return filled(text("refused"), {{"command", command}, {"key", key}, {"reason", reason}});
  };
  struct Case {
    std::string name, command, args, want;
  };
  const std::vector<Case> cases = {
      {"unknown", "send_promt", "{}", filled(text("unknown command"), {{"command", "send_promt"}})},
      {"not an object", "add_note", "[1]",
       filled(text("not an object"), {{"command", "add_note"}})},
      {"missing", "add_note", "{}",
       filled(text("missing"), {{"command", "add_note"}, {"key", "note"}})},
      {"text", "add_note", R"({"note":1})",
       refused("add_note", "note", invalid("integer", "text"))},
      {"integer", "delete_run", R"({"id":1.5})",
       refused("delete_run", "id", invalid("floating point", "integer"))},
      {"out of range", "delete_run", R"({"id":9223372036854775808})",
       refused("delete_run", "id", text("out of range"))},
      {"boolean", "respond_approval", R"({"requestId":"r","approved":"yes"})",
       refused("respond_approval", "approved", invalid("string", "boolean"))},
      {"texts", "migrate_quick_notes", R"({"notes":"a"})",
       refused("migrate_quick_notes", "notes", invalid("string", "texts"))},
      {"record", "create_trigger", R"({"trigger":"t"})",
       refused("create_trigger", "trigger", invalid("string", "record", "Trigger"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer a = shell_test::invoke(table, c.command, c.args);
    ASSERT_FALSE(a.ok());
    EXPECT_EQ(a.error(), c.want);
  }
}

// A value the reader of `kind` accepts, for the keys before the one probed.
std::string accepted(const std::string& kind) {
  if (kind == "text") return R"("x")";
  if (kind == "integer") return "1";
  if (kind == "boolean") return "true";
  if (kind == "texts") return "[]";
  return "null";
}

// For each declared key in turn: the keys before it well formed, the key
// itself absent (any) or of the wrong kind, the keys after it absent. The
// body must stop at that key with the table's text for it, before doing
// anything, so no body runs here.
TEST_F(ContractTest, BodiesReadTheDeclaredKeysInOrder) {
  for (const auto& decl : contract.commands) {
    if (!table.has(decl.name)) continue;
    std::string before;
    for (const auto& arg : decl.args) {
      SCOPED_TRACE(decl.name + " " + arg.key);
      const std::map<std::string, std::string> at = {{"command", decl.name}, {"key", arg.key}};
      if (arg.kind == "any" || arg.kind == "record") {
        if (arg.optional) break;  // no kind to refuse
        const Answer a = shell_test::invoke(table, decl.name, "{" + before + "}");
        ASSERT_FALSE(a.ok());
        EXPECT_EQ(a.error(), filled(contract.refusals.at("missing"), at));
      } else {
        const std::string wrong = (before.empty() ? "" : before + ",") + "\"" + arg.key + "\":1.5";
        const Answer a = shell_test::invoke(table, decl.name, "{" + wrong + "}");
        ASSERT_FALSE(a.ok());
        const std::string refused = filled(contract.refusals.at("refused"), at);
        const std::string reason =
            filled(contract.refusals.at("invalid type"), {{"type", "floating point"}});
        const std::string want =
            filled(refused, {{"reason", reason.substr(0, reason.find("{expected}"))}});
        EXPECT_EQ(a.error().rfind(want, 0), 0u) << a.error();
      }
      before += (before.empty() ? "" : ",") + ("\"" + arg.key + "\":" + accepted(arg.kind));
    }
  }
}

// ---- the records declaration -------------------------------------------------

using testing_support::OJson;

// Whether the value the back end writes is of the declared kind.
bool of_kind(const OJson& v, const std::string& kind, const OJson& records) {
  if (kind == "text") return v.is_string();
  if (kind == "u32") return v.is_number_unsigned() && v.get<std::uint64_t>() <= 0xFFFFFFFFu;
  if (kind == "f64") return v.is_number_float();
  if (kind == "texts") {
    return v.is_array() &&
           std::all_of(v.begin(), v.end(), [](const OJson& e) { return e.is_string(); });
  }
  if (kind == "text map") {
    return v.is_object() &&
           std::all_of(v.begin(), v.end(), [](const OJson& e) { return e.is_string(); });
  }
  return records.contains(kind) && v.is_object();
}

struct RecordCase {
  std::string name;
  OJson written;  // to_json of the back end's default record
  // Reads a record's text with the back end's reader: empty, or its error.
  std::function<std::string(const std::string&)> read;
};

std::vector<RecordCase> record_cases() {
  const auto reader = [](auto read) {
    return [read](const std::string& text) -> std::string {
      auto v = core::parse_json(text);
      if (!v.ok()) return v.error();
      auto r = read(*v);
      return r.ok() ? "" : r.error();
    };
  };
  return {
      {"AppSettings", settings::to_json(settings::AppSettings::default_()),
       reader(settings::read_app_settings)},
      {"SecuritySettings", settings::to_json(settings::SecuritySettings::default_()),
       reader(settings::read_security_settings)},
  };
}

// The default record the back end writes is the declared one: the same
// fields in the same order, the same defaults, each of its declared kind.
TEST(RecordsContract, DefaultsAndFieldsAreTheDeclaredOnes) {
  const OJson& records = testing_support::records_declaration()["records"];
  for (const auto& c : record_cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.written.dump(), testing_support::declared_defaults(c.name).dump());
    for (const auto& [key, field] : records[c.name].items()) {
      SCOPED_TRACE(key);
      ASSERT_TRUE(c.written.contains(key));
      EXPECT_TRUE(of_kind(c.written[key], field.value("kind", ""), records)) << c.written[key];
    }
  }
}

// A declared required field must be named; any other may be left out.
TEST(RecordsContract, RequiredFieldsAreTheDeclaredOnes) {
  const OJson& records = testing_support::records_declaration()["records"];
  for (const auto& c : record_cases()) {
    for (const auto& [key, field] : records[c.name].items()) {
      SCOPED_TRACE(c.name + "." + key);
      OJson without = c.written;
      without.erase(key);
      const std::string error = c.read(without.dump());
      EXPECT_EQ(error, field.value("required", false) ? "missing field `" + key + "`" : "");
    }
  }
}

TEST(ContractCheck, ReportsEachKindOfDrift) {
  core::Runtime runtime{1};
  CommandTable table{runtime.executor()};
  auto contract = shell::parse_contract(R"({
    "commands": {
      "kept": {"runs": "inline", "args": {}, "result": "null"},
      "moved": {"runs": "task", "args": {"id": "text?"}, "result": "text"},
      "missing": {"runs": "task", "args": {}, "result": "null"}
    },
    "events": {"ping": "null"}
  })");
  ASSERT_TRUE(contract.ok()) << contract.error();
  const auto body = [](const Call&) -> Answer { return OrderedJson(nullptr); };
  table.add_inline("kept", body);
  table.add_inline("moved", body);
  table.add_inline("misspelt", body);
  EXPECT_EQ(shell::contract_mismatches(table, contract.value()),
            (std::vector<std::string>{"misspelt: registered but not declared",
                                      "moved: declared task but registered inline",
                                      "missing: declared but not registered"}));
  ASSERT_EQ(contract.value().command("moved")->args.size(), 1u);
  EXPECT_TRUE(contract.value().command("moved")->args[0].optional);
  EXPECT_EQ(contract.value().command("moved")->runs, Runs::kTask);
}

TEST(ContractCheck, RefusesMalformedDeclarations) {
  const char* bad[] = {
      R"({"commands": {}})",
      R"({"commands": {"a": {"runs": "later", "args": {}, "result": "null"}}, "events": {}})",
      R"({"commands": {"a": {"runs": "task", "args": {"k": "number"}, "result": "null"}}, "events": {}})",
      R"({"commands": {"a": {"runs": "task", "result": "null"}}, "events": {}})",
      R"({"commands": {}, "events": {"e": 1}})",
      R"({"commands": {}, "events": {}, "window": {"w": {"args": {"a": "integer"}, "result": "null"}}})",
      R"({"commands": {}, "events": {}, "app": {"a": {"result": "text"}}})",
      R"({"commands": {}, "events": {}, "refusals": {"missing": 1}})",
  };
  for (const char* text : bad) EXPECT_FALSE(shell::parse_contract(text).ok()) << text;
}

}  // namespace
