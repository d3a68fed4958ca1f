/*
 * Runs single triggers through run_trigger with fake tools, a fake prompt runner and a recording
 * event sink. Workflow files and settings are real files in a temporary home, so loading and
 * checking them is part of what is tested. The helper run drives the coroutine to its end on a
 * local io_context, after which the test compares the recorded tool calls, prompts and events. A
 * run reports its outcome, good or bad, through one trigger-result event.
 */
#include "triggers/internal/run.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_home.h"

namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using core::Json;
using testing_support::write_file;

struct Recorded {
  std::vector<std::string> tools;
  std::vector<std::string> prompts;
  std::vector<std::pair<std::string, core::OrderedJson>> events;
  // Stays empty unless the tool runner was asked for, which lets a test tell missing settings from
  // default ones.
  std::optional<settings::SecuritySettings> security;
};

class RecordingSink : public core::EventSink {
 public:
  explicit RecordingSink(Recorded& r) : r_(r) {}
  void emit(std::string_view event, core::OrderedJson payload) override {
    r_.events.emplace_back(std::string(event), std::move(payload));
  }

 private:
  Recorded& r_;
};

// The fakes hold r by reference, so it must outlive the run. The tool name selects the outcome:
// broken returns an error, asks returns a refusal, and other names succeed.
triggers::internal::RunDeps fake_deps(Recorded& r) {
  return triggers::internal::RunDeps{
      [&r](agent::RunSecurity s) -> workflows::ToolRunner {
        // Recorded when the runner is made, before a tool is called, so it shows the settings the
        // run was given.
        r.security = s.settings;
        return
            [&r](std::string tool, Json) -> asio::awaitable<core::Result<workflows::StepResult>> {
              r.tools.push_back(tool);
              if (tool == "broken") co_return core::err("MCP error -32603: tool failed");
              if (tool == "asks") {
                // The refusal is an ordinary StepResult and not an error, which is why a workflow
                // can go on to its next step after it.
                co_return workflows::StepResult{
                    "Denied: tool 'asks' requires approval and was triggered unattended.", true};
              }
              co_return workflows::StepResult{"done"};
            };
      },
      [&r](std::string prompt) -> asio::awaitable<core::Result<std::string>> {
        r.prompts.push_back(prompt);
        co_return "the answer";
      },
      std::make_shared<RecordingSink>(r),
  };
}

// The coroutine is started detached, so nothing is returned here and the sink is the only way to
// see the outcome. The call to io.run comes back when no work is left, so the records are complete
// by then.
void run(triggers::internal::RunDeps deps, triggers::Trigger t) {
  asio::io_context io;
  asio::co_spawn(io, triggers::internal::run_trigger(std::move(deps), std::move(t)),
                 asio::detached);
  io.run();
}

triggers::Trigger workflow_trigger(std::string payload, std::string kind = "workflow") {
  return triggers::Trigger{"trg-1",      "Nightly", std::move(kind), std::move(payload), 60,
                           std::nullopt, true};
}

class TriggerRunTest : public ::testing::Test {
 protected:
  fs::path workflows() const { return home_.app_folder() / "workflows"; }
  testing_support::TempHome home_;
};

TEST_F(TriggerRunTest, OutcomesOfAWorkflowRun) {
  fs::create_directories(workflows());
  write_file(workflows() / "three.json",
             R"({"steps":[{"action":"a"},{"action":"asks"},{"action":"c"}]})");
  write_file(workflows() / "failing.json",
             R"({"steps":[{"action":"a"},{"action":"broken"},{"action":"c"}]})");
  // The first step is valid and the second has no action. The expected tool list holds a, which
  // shows that steps are checked as they are reached and not all before the start.
  write_file(workflows() / "noaction.json", R"({"steps":[{"action":"a"},{"params":1}]})");
  write_file(workflows() / "nosteps.json", R"({"name":"x"})");
  // The text ends after its ninth character, the colon, so the expected error names column 9.
  write_file(workflows() / "broken.json", R"({"steps":)");
  // A valid workflow one level above the folder. If the name check let ../outside through, tool a
  // would run and the case would fail.
  write_file(home_.app_folder() / "outside.json", R"({"steps":[{"action":"a"}]})");
  // The wording is taken from the name check itself, so these cases need the same refusal for a
  // path that climbs out and for an empty name, without fixing its text here.
  const std::string refusal = workflows::check_plain_file_name("..").error();

  struct Case {
    std::string name;
    std::string payload;
    bool ok;
    std::string text;
    std::vector<std::string> tools;
  };
  const std::vector<Case> cases = {
      {"refusal counts as done",
       "three",
       true,
       "Workflow 'three' completed (3 steps)",
       {"a", "asks", "c"}},
      {"tool error ends the run",
       "failing",
       false,
       "MCP error -32603: tool failed",
       {"a", "broken"}},
      {"missing action", "noaction", false, "Step missing action", {"a"}},
      {"no steps", "nosteps", false, "Invalid workflow format", {}},
      {"not json", "broken", false, "Invalid workflow: EOF while parsing at line 1 column 9", {}},
      {"missing file",
       "gone",
       false,
       "Failed to read workflow 'gone': No such file or directory (os error 2)",
       {}},
      {"payload leaves the folder", "../outside", false, refusal, {}},
      {"empty payload", "", false, refusal, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recorded r;
    run(fake_deps(r), workflow_trigger(c.payload));
    EXPECT_EQ(r.tools, c.tools);
    EXPECT_TRUE(r.prompts.empty());
    ASSERT_EQ(r.events.size(), 1u);
    EXPECT_EQ(r.events[0].first, "trigger-result");
    // Ordered JSON compared as text makes the order of the keys part of the check, not just their
    // values.
    EXPECT_EQ(core::dump_compact(r.events[0].second),
              core::dump_compact(core::OrderedJson{
                  {"id", "trg-1"}, {"name", "Nightly"}, {"ok", c.ok}, {"text", c.text}}));
  }
}

TEST_F(TriggerRunTest, UsesTheSecuritySettingsOfTheFile) {
  auto s = settings::AppSettings::default_();
  // Values set apart from what the run could get without reading the file, and saved before the
  // run starts.
  s.security.global_default = "deny";
  s.security.allowed_paths = {"/srv"};
  ASSERT_TRUE(settings::save(s).ok());
  fs::create_directories(workflows());
  write_file(workflows() / "one.json", R"({"steps":[{"action":"a"}]})");
  Recorded r;
  run(fake_deps(r), workflow_trigger("one"));
  ASSERT_TRUE(r.security.has_value());
  EXPECT_EQ(*r.security, s.security);
}

// The kind must equal workflow exactly. A capital letter, a leading space or an empty kind makes
// it a prompt run, and the payload is then used as the prompt text and not as a file name.
TEST_F(TriggerRunTest, EveryOtherKindIsAPromptRun) {
  for (const std::string kind : {"prompt", "Workflow", " workflow", ""}) {
    SCOPED_TRACE(kind);
    Recorded r;
    run(fake_deps(r), workflow_trigger("wf-17", kind));
    EXPECT_EQ(r.prompts, std::vector<std::string>{"wf-17"});
    ASSERT_EQ(r.events.size(), 1u);
    EXPECT_EQ(r.events[0].second["ok"], true);
    EXPECT_EQ(r.events[0].second["text"], "the answer");
  }
}

}  // namespace
