/*
 * Keeps each workflow as a JSON file named after its id and runs a workflow's steps through a tool
 * runner that the caller supplies. Ids become paths only through workflow_file, which checks them
 * first, so saving, reading and deleting stay inside the folder. run_steps does the work and
 * records it in a StepsOutcome, from which execute_workflow writes the text for the user.
 */
#include "workflows/workflows.h"

#include <algorithm>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <cstdio>
#include <system_error>

#include "core/text.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace workflows {
namespace {

namespace fs = std::filesystem;

// A delay beyond this many milliseconds (about three years) waits this long;
// larger values would overflow the clock's arithmetic.
constexpr std::uint64_t kMaxDelayMs = 100'000'000'000;

// The path as a quoted text, with quotes, backslashes and control characters
// escaped, so that the page shows it unambiguously.
std::string quote(const std::string& s) {
  std::string out = "\"";
  // Unsigned, because bytes of a UTF-8 character could be negative as plain char and would then
  // pass for control characters below 0x20.
  for (const unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// The temporary file of a save: in the same folder (so the rename stays on
// one file system), never ending in ".json" (so a load never picks it up).

core::Result<fs::path> workflow_file(const fs::path& dir, std::string_view id) {
  // The check must come before the join: with an id that starts with "/", the `/` operator would
  // drop `dir` altogether. The suffix is added as text, so "v1.2" gives "v1.2.json".
  QK_RETURN_IF_ERROR(check_plain_file_name(id));
  return dir / (std::string(id) + ".json");
}

}  // namespace

// Makes the folder as well as naming it, so callers need no setup step before the first save or
// load.
core::Result<fs::path> get_workflows_dir() {
  auto base = platform::app_folder();
  if (!base) return core::err("Could not find config directory");
  fs::path dir = *base / "workflows";
  auto made = platform::create_folders(dir);
  if (!made.ok()) return core::err("Failed to create workflows directory: " + made.error());
  return dir;
}

core::Status check_plain_file_name(std::string_view id) {
  // A NUL would end the name early once the path reaches a C call, losing the ".json" suffix.
  if (id.empty() || id == "." || id == ".." || id.find('/') != std::string_view::npos ||
      id.find('\0') != std::string_view::npos) {
    return core::err(
        "Invalid workflow id: it must be a plain file name (not empty, not \".\" or \"..\", "
        "without \"/\")");
  }
  return {};
}

std::string to_file_text(const core::Json& workflow) { return core::dump_pretty(workflow); }

core::Result<std::string> save_workflow(const core::Json& workflow) {
  QK_ASSIGN_OR_RETURN(const fs::path dir, get_workflows_dir());
  if (!workflow.is_object()) return core::err("Workflow missing id");
  const auto id = workflow.find("id");
  // An id that is not a string, such as a number, counts as missing. This test also has to precede
  // get_ref below, which throws on another type.
  if (id == workflow.end() || !id->is_string()) return core::err("Workflow missing id");
  QK_ASSIGN_OR_RETURN(const fs::path file, workflow_file(dir, id->get_ref<const std::string&>()));
  const std::string text = to_file_text(workflow);
  // The id alone picks the file, so saving a second workflow with the same id takes the place of
  // the first.
  auto written = platform::replace_file(file, text);
  if (!written.ok()) return core::err("Failed to save workflow: " + written.error());
  return "Workflow saved to: " + quote(file.string());
}

core::Result<std::vector<core::Json>> load_workflows() {
  QK_ASSIGN_OR_RETURN(const fs::path dir, get_workflows_dir());
  std::vector<core::Json> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  // The error_code forms keep a failing folder read from throwing. The loop then ends, and what
  // was gathered so far is returned. The order is whatever the file system gives.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path& p = it->path();
    if (p.extension() != ".json") continue;
    auto text = platform::read_text_file(p);
    // A file that cannot be read or parsed is passed over, so one broken file does not hide the
    // others.
    if (!text.ok()) continue;
    auto value = core::parse_json(*text);
    if (!value.ok()) continue;
    out.push_back(value->to_json());
  }
  return out;
}

core::Result<std::string> delete_workflow(const std::string& id) {
  QK_ASSIGN_OR_RETURN(const fs::path dir, get_workflows_dir());
  QK_ASSIGN_OR_RETURN(const fs::path file, workflow_file(dir, id));
  // Not remove(): a folder of that name is not a workflow to delete.
  if (auto removed = platform::remove_file(file); !removed.ok()) {
    return core::err("Failed to delete workflow: " + removed.error());
  }
  return "Workflow " + id + " deleted";
}

// Takes the folder from the caller and creates nothing. Any valid JSON is returned, whatever its
// shape; execute_workflow checks for "steps" itself.
core::Result<core::Json> read_workflow(const fs::path& dir, const std::string& id) {
  QK_ASSIGN_OR_RETURN(const fs::path file, workflow_file(dir, id));
  auto text = platform::read_text_file(file);
  if (!text.ok()) return core::err("Failed to read workflow '" + id + "': " + text.error());
  auto value = core::parse_json(*text);
  if (!value.ok()) return core::err("Invalid workflow: " + value.error());
  return value->to_json();
}

// Runs the steps in order and stops at the first one without an action or whose tool fails; the
// steps before it have already taken effect. `steps` and `run` are references, so the caller must
// keep both alive until the coroutine ends, as execute_workflow does with its own parameters.
asio::awaitable<StepsOutcome> run_steps(const core::Json& steps, const ToolRunner& run) {
  StepsOutcome outcome;
  std::size_t n = 0;
  for (const auto& step : steps) {
    ++n;
    const core::Json* action = nullptr;
    // A step that is not an object leaves `action` null and ends the run below, so the later
    // lookups can rely on an object.
    if (step.is_object()) {
      auto a = step.find("action");
      if (a != step.end() && a->is_string()) action = &*a;
    }
    if (action == nullptr) {
      outcome.end = StepsOutcome::End::kMissingAction;
      outcome.step = n;
      co_return outcome;
    }
    // A step without "params" hands null to the tool.
    core::Json params = nullptr;
    if (auto p = step.find("params"); p != step.end()) params = *p;
    // A delay is waited out before its own step, so one on the first step has no effect.
    if (n > 1) {
      auto d = step.find("delay");
      std::uint64_t ms = 0;
      // A whole number may be stored as unsigned or signed, so both are read. Negative numbers,
      // fractions and texts such as "500" leave `ms` at 0, which means no wait.
      if (d != step.end() && d->is_number_unsigned()) {
        ms = d->get<std::uint64_t>();
      } else if (d != step.end() && d->is_number_integer() && d->get<std::int64_t>() > 0) {
        ms = static_cast<std::uint64_t>(d->get<std::int64_t>());
      }
      if (ms > 0) {
        // The timer suspends this coroutine without blocking its thread.
        asio::steady_timer timer(co_await asio::this_coro::executor);
        timer.expires_after(std::chrono::milliseconds(std::min(ms, kMaxDelayMs)));
        co_await timer.async_wait(asio::use_awaitable);
      }
    }
    const std::string name = action->get<std::string>();
    auto result = co_await run(name, std::move(params));
    if (!result.ok()) {
      outcome.end = StepsOutcome::End::kToolFailed;
      outcome.step = n;
      outcome.error = result.error();
      co_return outcome;
    }
    // A refusal is not a failure: the run goes on. Both lists grow together, so one index fits
    // both.
    outcome.actions.push_back(name);
    outcome.refused.push_back(result->refused);
  }
  // After a full run this is the number of steps, 0 for an empty list; on the early exits it is
  // the 1-based number of the step that stopped the run.
  outcome.step = n;
  co_return outcome;
}

asio::awaitable<core::Result<std::string>> execute_workflow(core::Json workflow, ToolRunner run) {
  const core::Json* steps = nullptr;
  if (workflow.is_object()) {
    auto s = workflow.find("steps");
    if (s != workflow.end() && s->is_array()) steps = &*s;
  }
  if (steps == nullptr) co_return core::err("Invalid workflow format");
  const StepsOutcome outcome = co_await run_steps(*steps, run);
  switch (outcome.end) {
    case StepsOutcome::End::kMissingAction:
      co_return core::err("Step missing action");
    case StepsOutcome::End::kToolFailed:
      co_return core::err("Step " + std::to_string(outcome.step) + " failed: " + outcome.error);
    case StepsOutcome::End::kDone:
      break;
  }
  std::string lines;
  std::size_t refused = 0;
  // Only a full run gets here, so there is one action for each step and i + 1 is the step's own
  // number.
  for (std::size_t i = 0; i < outcome.actions.size(); ++i) {
    if (i > 0) lines += "\n";
    lines += "Step " + std::to_string(i + 1) + ": " + outcome.actions[i];
    if (outcome.refused[i]) {
      lines += " (refused)";
      ++refused;
    }
  }
  // A refused step did not run: the summary must not call it a success.
  const std::string last =
      refused == 0 ? "All " + std::to_string(steps->size()) + " steps executed successfully"
                   : "Steps run: " + std::to_string(outcome.actions.size() - refused) +
                         ", refused: " + std::to_string(refused);
  // With three steps and the second refused, its line ends in " (refused)" and the summary reads
  // "Steps run: 2, refused: 1".
  co_return "**Workflow Completed**\n\n" + lines + "\n\n" + last;
}

}  // namespace workflows
