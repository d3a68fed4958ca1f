// Workflow files through the real binary: save, list, delete, and ids that
// would leave the workflow folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "support/host_process.h"
#include "support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using testing_support::HostProcess;
using testing_support::OJson;
using testing_support::read_file;
using testing_support::TempHome;
using testing_support::write_file;

// Every path below `root`, leaving out the store, which the trigger engine
// opens on its own schedule.
std::set<std::string> tree(const fs::path& root) {
  // Paths are relative and held in an ordered set, so two snapshots compare equal whatever order
  // the directory iterator used.
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    // The prefix test also leaves out files whose names merely begin this way, such as a
    // quillark.db-wal beside the store.
    if (e.path().filename().string().starts_with("quillark.db")) continue;
    out.insert(fs::relative(e.path(), root).string());
  }
  return out;
}

TEST(WorkflowsHost, SavesListsAndDeletes) {
  TempHome home;
  HostProcess host(home.path());
  const fs::path file = home.app_folder() / "workflows" / "wf-1.json";
  auto saved =
      host.call("save_workflow", {{"workflow", OJson::parse(R"({"steps":[{"action":"echo","params":
                             {"message":"hi"}}],"id":"wf-1","name":"Greeting","icon":"👋"})")}});
  ASSERT_EQ(saved["ok"], true) << saved.dump();
  EXPECT_EQ(saved["result"], "Workflow saved to: \"" + file.string() + "\"");
  // The request gives the keys as steps, id, name, icon; the file must hold them sorted by name
  // and indented by two spaces.
  EXPECT_EQ(read_file(file), R"({
  "icon": "👋",
  "id": "wf-1",
  "name": "Greeting",
  "steps": [
    {
      "action": "echo",
      "params": {
        "message": "hi"
      }
    }
  ]
})");

  auto listed = host.call("load_workflows");
  ASSERT_EQ(listed["ok"], true);
  EXPECT_EQ(listed["result"].dump(),
            R"([{"icon":"👋","id":"wf-1","name":"Greeting","steps":[{"action":"echo",)"
            R"("params":{"message":"hi"}}]}])");

  auto deleted = host.call("delete_workflow", {{"id", "wf-1"}});
  EXPECT_EQ(deleted["result"], "Workflow wf-1 deleted");
  EXPECT_EQ(host.call("load_workflows")["result"], OJson::array());
  // Deleting is not idempotent: with wf-1.json gone, the same request must report the system's
  // error.
  auto again = host.call("delete_workflow", {{"id", "wf-1"}});
  EXPECT_EQ(again["error"], "Failed to delete workflow: No such file or directory (os error 2)");
}

TEST(WorkflowsHost, RefusesIdsThatAreNotPlainFileNames) {
  TempHome home;
  HostProcess host(home.path());
  // Seen from the workflows folder, ../keep with .json added is this very file, so a save or
  // delete that followed the id would change or remove it.
  write_file(home.app_folder() / "keep.json", "{}");
  // With this folder in place a/b names a spot that could be written, so a missing parent cannot
  // be what makes the save fail.
  fs::create_directories(home.app_folder() / "workflows" / "a");
  ASSERT_EQ(host.call("load_workflows")["ok"], true);  // the host has started its log
  const auto before = tree(home.path());
  for (const std::string id : {"", "..", "a/b", "../keep", "."}) {
    SCOPED_TRACE(id);
    auto saved =
        host.call("save_workflow", {{"workflow", {{"id", id}, {"steps", OJson::array()}}}});
    EXPECT_EQ(saved["ok"], false);
    EXPECT_NE(saved["error"].get<std::string>().find("plain file name"), std::string::npos);
    auto deleted = host.call("delete_workflow", {{"id", id}});
    EXPECT_EQ(deleted["error"], saved["error"]);
  }
  // A numeric id counts as missing; it is not turned into the text 17.
  EXPECT_EQ(host.call("save_workflow", {{"workflow", {{"id", 17}}}})["error"],
            "Workflow missing id");
  // Comparing the whole tree also catches a stray file or folder that a refused id left somewhere
  // no single check would look.
  EXPECT_EQ(tree(home.path()), before);
  EXPECT_EQ(read_file(home.app_folder() / "keep.json"), "{}");
}

TEST(WorkflowsHost, ArgumentsAreRequired) {
  TempHome home;
  HostProcess host(home.path());
  EXPECT_EQ(host.call("save_workflow")["ok"], false);
  EXPECT_EQ(host.call("delete_workflow", {{"id", 3}})["ok"], false);
  EXPECT_FALSE(fs::exists(home.app_folder() / "workflows" / "3.json"));
}

}  // namespace
