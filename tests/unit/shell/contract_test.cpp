// The command table against the bridge declaration (contract/bridge.json):
// the same names, each run as declared, each reading the declared keys in
// the declared order with the declared kinds.
#include "shell/contract.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "core/runtime.h"
#include "shell/commands.h"
#include "support/temp_home.h"
#include "table_invoke.h"

namespace {

using shell::Answer;
using shell::Call;
using shell::CommandTable;
using shell::Contract;
using shell::OrderedJson;
using shell::Runs;

// Declared, and built by work still under way; each leaves this list when its
// body is registered (the test below fails until it does).
const std::set<std::string> kDeclaredNotYetBuilt = {
    "check_for_updates",  // updates
    "install_update",     // updates
};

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
  std::vector<std::string> expected;
  for (const auto& name : kDeclaredNotYetBuilt) {
    expected.push_back(name + ": declared but not registered");
  }
  EXPECT_EQ(shell::contract_mismatches(table, contract), expected);
  for (const auto& name : kDeclaredNotYetBuilt) {
    EXPECT_NE(contract.command(name), nullptr) << name << " is no longer declared";
  }
}

TEST_F(ContractTest, NamesAreDeclaredOnce) {
  std::set<std::string> commands, events;
  for (const auto& c : contract.commands) EXPECT_TRUE(commands.insert(c.name).second) << c.name;
  for (const auto& e : contract.events) EXPECT_TRUE(events.insert(e.name).second) << e.name;
  EXPECT_EQ(contract.commands.size(), 45u);
  for (const char* event : {"agent-step", "approval-request", "trigger-result", "open-settings",
                            "open-workflows", "new-session"}) {
    EXPECT_TRUE(contract.declares_event(event)) << event;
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
      const std::string prefix = "command `" + decl.name + "`: argument `" + arg.key + "`";
      if (arg.kind == "any" || arg.kind == "record") {
        if (arg.optional) break;  // no kind to refuse
        const Answer a = shell_test::invoke(table, decl.name, "{" + before + "}");
        ASSERT_FALSE(a.ok());
        EXPECT_EQ(a.error(), prefix + " is missing");
      } else {
        const std::string wrong = (before.empty() ? "" : before + ",") + "\"" + arg.key + "\":1.5";
        const Answer a = shell_test::invoke(table, decl.name, "{" + wrong + "}");
        ASSERT_FALSE(a.ok());
        EXPECT_EQ(a.error().rfind(prefix + " was refused: invalid type: floating point", 0), 0u)
            << a.error();
      }
      before += (before.empty() ? "" : ",") + ("\"" + arg.key + "\":" + accepted(arg.kind));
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
  };
  for (const char* text : bad) EXPECT_FALSE(shell::parse_contract(text).ok()) << text;
}

}  // namespace
