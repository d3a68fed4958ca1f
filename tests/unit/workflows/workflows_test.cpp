/*
 * Tests how workflow documents are stored as JSON files and how their steps are replayed. The
 * storage tests work in a temporary home and compare exact file contents, error texts and folder
 * listings, so a stray or escaped file shows up. The replay tests pass a fake tool runner to the
 * replay, run the coroutine to its end on a private io_context, and then read which tools were
 * called, with what and when.
 */
#include "workflows/workflows.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "support/temp_home.h"

namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using core::Json;
using testing_support::read_file;
using testing_support::write_file;

// Runs a coroutine to its end from ordinary test code. io.run() returns once no work is left, so
// the result is in place before it is read, and the locals captured by reference outlive the
// coroutine. The optional spares T a default constructor.
template <class T>
T run_sync(asio::awaitable<T> task) {
  asio::io_context io;
  std::optional<T> out;
  asio::co_spawn(
      io, [&]() -> asio::awaitable<void> { out.emplace(co_await std::move(task)); },
      asio::detached);
  io.run();
  return std::move(*out);
}

// Lists one level only, with folders and dotfiles included, so leftover temporary files show up
// whatever they are called. The set makes the comparison independent of the listing order.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

class WorkflowFilesTest : public ::testing::Test {
 protected:
  // The fixture only names this folder and does not create it. Saving has to create it, while
  // tests that put files there by hand may have to do so first.
  fs::path dir() const { return home_.app_folder() / "workflows"; }
  testing_support::TempHome home_;
};

// An id becomes part of a file name, so it must be a single path component. Dots are refused only
// when they are the whole name: "a..b" and ".hidden" pass.
TEST(PlainFileNameTest, RefusesNamesThatLeaveTheFolder) {
  struct Case {
    std::string name;
    std::string id;
    bool ok;
  };
  // The NUL case gives its length of 3 explicitly; built from the bare literal, the string would
  // end after "a" and not hold the NUL at all.
  const std::vector<Case> cases = {
      {"ordinary", "wf-1700000000000", true},
      {"dots inside", "a..b", true},
      {"leading dot", ".hidden", true},
      {"unicode", "größe ☃", true},
      {"empty", "", false},
      {"dot", ".", false},
      {"dot dot", "..", false},
      {"slash", "a/b", false},
      {"parent path", "../escape", false},
      {"absolute", "/etc/passwd", false},
      {"nul", std::string("a\0b", 3), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(workflows::check_plain_file_name(c.id).ok(), c.ok);
  }
}

// The saved form is compared byte for byte: keys sorted at all levels, two spaces of indentation,
// empty arrays and objects kept on one line, and no line break at the end. The input has its keys
// out of order on purpose.
TEST_F(WorkflowFilesTest, SavesTheSortedPrettyFormWithoutFinalLineBreak) {
  const Json doc = Json::parse(R"({"steps":[{"params":{"z":1,"a":[],"m":{}},"action":"echo"}],
      "id":"wf-1","name":"Demo","extra":{"b":true,"a":null}})");
  auto saved = workflows::save_workflow(doc);
  ASSERT_TRUE(saved.ok()) << saved.error();
  const fs::path file = dir() / "wf-1.json";
  EXPECT_EQ(*saved, "Workflow saved to: \"" + file.string() + "\"");
  EXPECT_EQ(read_file(file), R"({
  "extra": {
    "a": null,
    "b": true
  },
  "id": "wf-1",
  "name": "Demo",
  "steps": [
    {
      "action": "echo",
      "params": {
        "a": [],
        "m": {},
        "z": 1
      }
    }
  ]
})");

  // A second save replaces the file whole and leaves no temporary file.
  ASSERT_TRUE(workflows::save_workflow(Json{{"id", "wf-1"}, {"steps", Json::array()}}).ok());
  // The second document has no name or extra, and neither survives in the file: saving does not
  // merge with what was there.
  EXPECT_EQ(read_file(file), "{\n  \"id\": \"wf-1\",\n  \"steps\": []\n}");
  EXPECT_EQ(names_in(dir()), std::set<std::string>{"wf-1.json"});
}

TEST_F(WorkflowFilesTest, QuotesThePathInTheSavedText) {
  auto saved = workflows::save_workflow(Json{{"id", "say \"hi\"\\\n"}});
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(*saved, "Workflow saved to: \"" + dir().string() + "/say \\\"hi\\\"\\\\\\n.json\"");
}

TEST_F(WorkflowFilesTest, RefusesDocumentsWithoutAUsableId) {
  struct Case {
    std::string name;
    Json doc;
    std::string want;
  };
  // Taken from the name check itself, so the test does not repeat the wording. Using it for
  // several ids also demands the same text for an empty name, dot dot and a path.
  const std::string refusal = workflows::check_plain_file_name("").error();
  const std::vector<Case> cases = {
      {"number id", Json{{"id", 17}}, "Workflow missing id"},
      {"no id", Json{{"name", "x"}}, "Workflow missing id"},
      {"not an object", Json::array({"id"}), "Workflow missing id"},
      {"null", Json(nullptr), "Workflow missing id"},
      {"empty id", Json{{"id", ""}}, refusal},
      {"dot dot", Json{{"id", ".."}}, refusal},
      {"slash", Json{{"id", "a/b"}}, refusal},
      {"escape", Json{{"id", "../../outside"}}, refusal},
  };
  // With the folder "a" in place, saving "a/b" could succeed if the name check were missing. The
  // refusal therefore cannot come from a missing folder.
  fs::create_directories(dir() / "a");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = workflows::save_workflow(c.doc);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.want);
  }
  EXPECT_EQ(names_in(dir()), std::set<std::string>{"a"});
  EXPECT_TRUE(fs::is_empty(dir() / "a"));
  EXPECT_EQ(names_in(home_.app_folder()), std::set<std::string>{"workflows"});
}

TEST_F(WorkflowFilesTest, FailedSaveKeepsNoTemporaryFile) {
  // A folder under the target name lets the save get as far as putting its file in place, which
  // fails with error 21. The listing below then shows that the temporary file was removed.
  fs::create_directories(dir() / "blocked.json");
  auto r = workflows::save_workflow(Json{{"id", "blocked"}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Failed to save workflow: Is a directory (os error 21)");
  EXPECT_EQ(names_in(dir()), std::set<std::string>{"blocked.json"});
}

TEST_F(WorkflowFilesTest, FolderErrors) {
  // The switch is not part of the fixture, so it must be turned off again before the second half
  // needs a home. The checks in between use EXPECT, which does not return early and leave it on.
  platform::simulate_no_home_for_testing(true);
  EXPECT_EQ(workflows::save_workflow(Json{{"id", "x"}}).error(), "Could not find config directory");
  EXPECT_EQ(workflows::load_workflows().error(), "Could not find config directory");
  EXPECT_EQ(workflows::delete_workflow("x").error(), "Could not find config directory");
  platform::simulate_no_home_for_testing(false);

  fs::create_directories(home_.app_folder());
  // A plain file now has the folder's name, so the folder cannot be created and loading reports
  // error 20 and not an empty list.
  write_file(dir(), "a file where the folder should be");
  EXPECT_EQ(workflows::load_workflows().error(),
            "Failed to create workflows directory: Not a directory (os error 20)");
}

// One unreadable file must not spoil the rest: files that do not parse are skipped and loading
// still succeeds. The suffix must be exactly .json in lower case after a non-empty name, and a
// folder with that suffix is passed over. Documents are not checked for shape, so the bare number
// 42 is returned.
TEST_F(WorkflowFilesTest, LoadsOnlyReadableJsonFiles) {
  fs::create_directories(dir() / "folder.json");
  write_file(dir() / "good.json", R"({"id":"good","steps":[]})");
  write_file(dir() / "number.json", "42");
  write_file(dir() / "CAPS.JSON", R"({"id":"caps"})");
  write_file(dir() / "notes.txt", R"({"id":"txt"})");
  write_file(dir() / ".json", R"({"id":"dotfile"})");
  write_file(dir() / "broken.json", R"({"id":)");
  write_file(dir() / "trailing.json", R"({"id":"t"} x)");
  // The byte 0xE9 is é in Latin-1 but not valid UTF-8 before a quote, so the file counts as
  // unreadable.
  write_file(dir() / "latin1.json", "{\"id\":\"caf\xe9\"}");
  auto loaded = workflows::load_workflows();
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  // The order of loading is left open, and a multiset, unlike a set, would reveal a file that was
  // loaded twice.
  std::multiset<std::string> got;
  for (const auto& w : *loaded) got.insert(w.dump());
  EXPECT_EQ(got, (std::multiset<std::string>{R"({"id":"good","steps":[]})", "42"}));
}

TEST_F(WorkflowFilesTest, DeletesOnlyInsideTheFolder) {
  ASSERT_TRUE(workflows::save_workflow(Json{{"id", "wf-9"}}).ok());
  // The id "../outside" would lead from the workflows folder to exactly this file, so it would be
  // lost if the name were not checked.
  write_file(home_.app_folder() / "outside.json", "{}");
  EXPECT_EQ(*workflows::delete_workflow("wf-9"), "Workflow wf-9 deleted");
  EXPECT_FALSE(fs::exists(dir() / "wf-9.json"));
  // Deleting is not idempotent: a second delete of the same id reports the missing file.
  EXPECT_EQ(workflows::delete_workflow("wf-9").error(),
            "Failed to delete workflow: No such file or directory (os error 2)");
  for (const std::string id : {"", ".", "..", "../outside", "a/b"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(workflows::delete_workflow(id).error(), workflows::check_plain_file_name(id).error());
  }
  EXPECT_TRUE(fs::exists(home_.app_folder() / "outside.json"));
}

// Reading by id keeps three failures apart: a name that is refused, a file that cannot be read and
// text that is not JSON. The document need not contain an id; only the file name counts.
TEST_F(WorkflowFilesTest, ReadsOneWorkflowById) {
  fs::create_directories(dir());
  write_file(dir() / "ok.json", R"({"steps":[]})");
  write_file(dir() / "bad.json", "{");
  EXPECT_EQ(*workflows::read_workflow(dir(), "ok"), Json::parse(R"({"steps":[]})"));
  EXPECT_EQ(workflows::read_workflow(dir(), "gone").error(),
            "Failed to read workflow 'gone': No such file or directory (os error 2)");
  EXPECT_EQ(workflows::read_workflow(dir(), "bad").error(),
            "Invalid workflow: EOF while parsing at line 1 column 1");
  // ok.json exists, yet the error is that of the name check, so the id is judged before the file
  // is looked for.
  EXPECT_EQ(workflows::read_workflow(dir(), "../ok").error(),
            workflows::check_plain_file_name("..").error());
}

// ---- replay -----------------------------------------------------------------

struct FakeTools {
  // One entry for each call in the order made, in step with times below, so the same index in both
  // means the same call.
  std::vector<std::pair<std::string, Json>> calls;
  std::map<std::string, std::string> failing;  // tool -> error text
  std::vector<std::chrono::steady_clock::time_point> times;

  // The runner keeps a pointer to this object, so the FakeTools must outlive the replay that uses
  // it.
  workflows::ToolRunner runner() {
    return [this](std::string tool,
                  Json params) -> asio::awaitable<core::Result<workflows::StepResult>> {
      // Recorded before the outcome is decided, so failed and refused calls are listed as well.
      calls.emplace_back(tool, params);
      times.push_back(std::chrono::steady_clock::now());
      if (auto f = failing.find(tool); f != failing.end()) co_return core::err(f->second);
      // A refusal is a successful result with its flag set, not an error. The replay depends on
      // that difference: it goes on after a refusal and stops at an error.
      if (tool == "blocked") {
        co_return workflows::StepResult{"Denied: tool 'blocked' is blocked by the security policy.",
                                        true};
      }
      co_return workflows::StepResult{"ran " + tool};
    };
  }
};

// Checks both the final text and the tools that were called, since the text alone would not show
// whether later steps still ran.
TEST(ReplayTest, OutcomesOfADocument) {
  struct Case {
    std::string name;
    std::string doc;
    core::Result<std::string> want;
    std::vector<std::string> called;
  };
  // Steps are checked one at a time as they come up: with the action missing in step 2, the tool
  // "a" has already run. A document without a steps array is refused before any call. In the
  // refusal case three steps give 2 run and 1 refused, and the closing line changes from "All 0
  // steps" style to those counts.
  const std::vector<Case> cases = {
      {"empty steps",
       R"({"steps":[]})",
       "**Workflow Completed**\n\n\n\nAll 0 steps executed successfully",
       {}},
      {"refusal goes on",
       R"({"steps":[{"action":"a"},{"action":"blocked"},{"action":"c"}]})",
       "**Workflow Completed**\n\nStep 1: a\nStep 2: blocked (refused)\nStep 3: c\n\nSteps run: 2, "
       "refused: 1",
       {"a", "blocked", "c"}},
      {"error stops",
       R"({"steps":[{"action":"a"},{"action":"boom"},{"action":"c"}]})",
       core::err("Step 2 failed: tool exploded"),
       {"a", "boom"}},
      {"missing action",
       R"({"steps":[{"action":"a"},{"params":{}},{"action":"c"}]})",
       core::err("Step missing action"),
       {"a"}},
      {"action not text", R"({"steps":[{"action":7}]})", core::err("Step missing action"), {}},
      {"step not object", R"({"steps":["a"]})", core::err("Step missing action"), {}},
      {"no steps", R"({"id":"x"})", core::err("Invalid workflow format"), {}},
      {"steps not array", R"({"steps":{"action":"a"}})", core::err("Invalid workflow format"), {}},
      {"not an object", R"([{"action":"a"}])", core::err("Invalid workflow format"), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new object for each case keeps the recorded calls of one document out of the next.
    FakeTools tools;
    tools.failing["boom"] = "tool exploded";
    auto got = run_sync(workflows::execute_workflow(Json::parse(c.doc), tools.runner()));
    // Settles first that both are successes or both are errors, so the branches below read a side
    // that exists.
    ASSERT_EQ(got.ok(), c.want.ok()) << (got.ok() ? *got : got.error());
    if (got.ok()) {
      EXPECT_EQ(*got, *c.want);
    } else {
      EXPECT_EQ(got.error(), c.want.error());
    }
    std::vector<std::string> called;
    for (const auto& call : tools.calls) called.push_back(call.first);
    EXPECT_EQ(called, c.called);
  }
}

TEST(ReplayTest, PassesParamsAsTheyStand) {
  FakeTools tools;
  auto got = run_sync(workflows::execute_workflow(
      Json::parse(R"({"steps":[{"action":"a"},{"action":"b","params":[1,"x"]},
                      {"action":"c","params":{"k":{"n":1.5}}}]})"),
      tools.runner()));
  ASSERT_TRUE(got.ok());
  ASSERT_EQ(tools.calls.size(), 3u);
  // A step without params still reaches the tool, with null in their place and not an empty
  // object.
  EXPECT_EQ(tools.calls[0].second, Json(nullptr));
  EXPECT_EQ(tools.calls[1].second, Json::parse(R"([1,"x"])"));
  EXPECT_EQ(tools.calls[2].second, Json::parse(R"({"k":{"n":1.5}})"));
}

// Only a positive whole number makes a step wait. Other values are ignored without an error, even
// 300.0, which JSON writes as a fraction.
TEST(ReplayTest, HonoursWholeDelaysFromTheSecondStepOn) {
  using std::chrono::milliseconds;
  struct Case {
    std::string name;
    std::string delay;  // of the second step
    bool waits;
  };
  const std::vector<Case> cases = {
      {"whole number", "300", true}, {"zero", "0", false},       {"negative", "-1", false},
      {"fraction", "300.0", false},  {"text", "\"300\"", false}, {"null", "null", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTools tools;
    const auto start = std::chrono::steady_clock::now();
    // The delay is pasted in as raw JSON, which is why the text case carries its own quotes. The
    // first step asks for 5000 ms, so a delay that was honoured there would show at once.
    auto got = run_sync(workflows::execute_workflow(
        Json::parse(R"({"steps":[{"action":"a","delay":5000},{"action":"b","delay":)" + c.delay +
                    "}]}"),
        tools.runner()));
    ASSERT_TRUE(got.ok());
    // Guards the two index accesses below.
    ASSERT_EQ(tools.times.size(), 2u);
    EXPECT_LT(tools.times[0] - start, milliseconds(200)) << "the first step never waits";
    const auto gap = tools.times[1] - tools.times[0];
    if (c.waits) {
      // Only a lower bound is checked, since a timer may fire late but not early. The 200 ms limit
      // for steps that do not wait leaves room for a slow machine and still lies below 300.
      EXPECT_GE(gap, milliseconds(300));
    } else {
      EXPECT_LT(gap, milliseconds(200));
    }
  }
}

}  // namespace
