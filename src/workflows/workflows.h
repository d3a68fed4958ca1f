// Workflows: saved lists of tool steps, one pretty-printed JSON file per
// workflow in app_folder/workflows, and the step rules every replay follows.
// Any thread; file work is blocking (call it from the runtime's workers). No
// lock guards the folder: of two saves of one id the last one wins.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace workflows {

namespace asio = boost::asio;

// app_folder + "workflows", created with its missing parents on every call.
// Errors: "Could not find config directory",
// "Failed to create workflows directory: {}" (the system's text).
core::Result<std::filesystem::path> get_workflows_dir();

// Succeeds when `id` may name a file directly inside the workflow folder: not
// empty, not "." or "..", no "/" and no NUL. Error: a refusal text.
core::Status check_plain_file_name(std::string_view id);

// The file form: two blanks per level, keys ascending at every level, no
// final line break.
std::string to_file_text(const core::Json& workflow);

// Stores the whole document as "{id}.json", replacing any earlier one through
// a temporary file renamed over it (a failed save leaves the old file whole).
// Returns "Workflow saved to: {}" with the file's path quoted. Errors: the
// folder's, "Workflow missing id" (not an object, or `id` not a text), the
// refusal of check_plain_file_name, "Failed to save workflow: {}".
core::Result<std::string> save_workflow(const core::Json& workflow);

// Every document in the folder, in listing order; files that are not named
// "*.json", cannot be read, are not UTF-8 or not one JSON value are left out.
// Errors: the folder's only.
core::Result<std::vector<core::Json>> load_workflows();

// Removes "{id}.json". Returns "Workflow {} deleted". Errors: the folder's,
// the refusal, "Failed to delete workflow: {}" (a missing file included).
core::Result<std::string> delete_workflow(const std::string& id);

// The document of workflow `id` in `dir`, for replays by id. Errors: the
// refusal, "Failed to read workflow '{}': {}" (id, system's text),
// "Invalid workflow: {}" (the parser's text).
core::Result<core::Json> read_workflow(const std::filesystem::path& dir, const std::string& id);

// ---- replay -------------------------------------------------------------------

// What one step's tool gave through the policy gate.
struct StepResult {
  std::string text;
  bool refused = false;  // the policy refused it; the tool did not run
};

// Runs one tool through the policy gate: its result (refusals included) or
// the error text of running it.
using ToolRunner =
    std::function<asio::awaitable<core::Result<StepResult>>(std::string tool, core::Json params)>;

// How a run over `steps` ended.
struct StepsOutcome {
  enum class End { kDone, kMissingAction, kToolFailed };
  End end = End::kDone;
  std::size_t step = 0;              // number (from 1) of the step that stopped the run
  std::string error;                 // kToolFailed: the tool's error text
  std::vector<std::string> actions;  // the actions of the steps done, in order
  std::vector<bool> refused;         // for each of `actions`: refused by the policy
};

// Runs the elements of `steps` (an array) in order: `action` must be a text,
// `params` is passed as it stands (null when absent), and from the second
// step on a whole-number `delay` above 0 is waited (milliseconds) first.
// Stops at a step without an action or one whose tool returns an error.
asio::awaitable<StepsOutcome> run_steps(const core::Json& steps, const ToolRunner& run);

// The replay of a document the page sends. Returns
// "**Workflow Completed**\n\n{lines}\n\nAll {n} steps executed successfully",
// one line "Step {n}: {action}" per step; when the policy refused steps, their
// lines end in " (refused)" and the last line is "Steps run: {}, refused: {}".
// Errors: "Invalid workflow format" (no `steps` array), "Step missing action",
// "Step {} failed: {}".
asio::awaitable<core::Result<std::string>> execute_workflow(core::Json workflow, ToolRunner run);

}  // namespace workflows
