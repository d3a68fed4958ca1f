/*
 * Carries one trigger run from start to report. A workflow replay and a prompt run both end in a
 * text or an error, which goes first to standard error and then to the event sink if there is one.
 * The admission pass is held around all of this, so the trigger's place stays taken until the
 * reporting is over.
 */
#include "triggers/internal/run.h"

#include "core/text.h"
#include "platform/std_streams.h"

namespace triggers::internal {
namespace {

// One line of plain text: control characters (line breaks included) become
// blanks, invalid UTF-8 is replaced.
std::string one_line(std::string_view s) {
  std::string out = core::to_valid_utf8(s);
  for (char& c : out) {
    // Without the cast, bytes of 0x80 and above would be negative where char is signed, and
    // multi-byte characters would turn into blanks.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  return out;
}

// Standard error gets one line per run: the page does not listen to
// `trigger-result`, so this is where a failing trigger becomes visible.
void report_on_stderr(const Trigger& t, const core::Result<std::string>& outcome) {
  // Only the outcome text is cut; the name and id go in whole.
  const std::string line =
      "quillark: trigger '" + one_line(t.name) + "' (" + one_line(t.id) + ") " +
      (outcome.ok() ? "ok: " : "failed: ") +
      core::cut(one_line(outcome.ok() ? outcome.value() : outcome.error()), 300) + "\n";
  // One write, so the lines of overlapping runs do not interleave.
  platform::write_stderr(line);
}

}  // namespace

// The reference parameters stay valid across the suspensions because run_trigger, which awaits
// this, holds both objects in its own frame.
asio::awaitable<core::Result<std::string>> run_workflow_trigger(const RunDeps& deps,
                                                                const Trigger& t) {
  // Taken once, before the first step, so one set of security settings governs the whole replay.
  const agent::RunSecurity security = agent::RunSecurity::from(settings::load_in_force());
  QK_CO_ASSIGN_OR_RETURN(const auto dir, workflows::get_workflows_dir());
  QK_CO_ASSIGN_OR_RETURN(const core::Json doc, workflows::read_workflow(dir, t.payload));
  // Points into `doc`, which lives in this coroutine's frame until the steps are done. It stays
  // null when the document is no object or its "steps" is missing or no array.
  const core::Json* steps = nullptr;
  if (doc.is_object()) {
    auto s = doc.find("steps");
    if (s != doc.end() && s->is_array()) steps = &*s;
  }
  if (steps == nullptr) co_return core::err("Invalid workflow format");
  const workflows::ToolRunner tools = deps.unattended_tools(security);
  const workflows::StepsOutcome outcome = co_await workflows::run_steps(*steps, tools);
  switch (outcome.end) {
    case workflows::StepsOutcome::End::kMissingAction:
      co_return core::err("Step missing action");
    case workflows::StepsOutcome::End::kToolFailed:
      co_return core::err(outcome.error);
    case workflows::StepsOutcome::End::kDone:
      break;
  }
  co_return "Workflow '" + t.payload + "' completed (" + std::to_string(outcome.actions.size()) +
      " steps)";
}

asio::awaitable<void> run_trigger(RunDeps deps, Trigger t) {
  core::Result<std::string> outcome = core::err("");
  if (t.kind == "workflow") {
    outcome = co_await run_workflow_trigger(deps, t);
  } else {
    outcome = co_await deps.prompt_run(t.payload);
  }
  report_on_stderr(t, outcome);
  if (deps.events) deps.events->emit(kTriggerResultEvent, trigger_result(t, outcome));
}

// Takes its arguments by value because the run is detached: the frame must own what it uses after
// the caller has returned.
asio::awaitable<void> run_admitted(RunDeps deps, Trigger t, RunGate::Pass pass) {
  const RunGate::Pass held = std::move(pass);  // ends with the run, freeing its place
  co_await run_trigger(std::move(deps), std::move(t));
}

std::string skipped_line(const Trigger& t, RunGate::Refusal why) {
  // Meant for a real refusal, since `none` would get the second text. The number named there is
  // the default limit, which fits a gate built without a limit of its own.
  std::string reason =
      why == RunGate::Refusal::still_running
          ? "its previous run is still going (later firings are skipped while one runs; this is "
            "said once)"
          : std::to_string(kMaxUnattendedRuns) +
                " unattended runs are going already (firings are skipped until one ends; this is "
                "said once per trigger)";
  return "Trigger '" + one_line(t.name) + "' (" + one_line(t.id) + ") skipped: " + reason;
}

}  // namespace triggers::internal
