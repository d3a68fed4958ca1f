// The product's engine: the store, the inotify watcher, and runs through the
// agent engine's policy gate.
#include <mutex>
#include <optional>

#include "agent/agent.h"
#include "core/runtime.h"
#include "logging/logging.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "triggers/internal/run.h"
#include "triggers/internal/run_gate.h"
#include "triggers/triggers.h"

namespace triggers {
namespace {

// Of the processes on one data folder (the window and a headless host, say)
// only the one holding the lock file beside the store fires triggers; each
// other one asks again at each firing, so it takes over once the holder ends.
class EngineLock {
 public:
  bool held() {
    std::lock_guard guard(mutex_);
    if (lock_) return true;
    auto folder = platform::app_folder();
    if (!folder) return true;  // no data folder, no store to share
    const auto file = *folder / "triggers.lock";
    const auto made = platform::create_folders(*folder);
    auto got = made.ok() ? platform::FileLock::try_lock(file)
                         : core::Result<std::optional<platform::FileLock>>(core::err(made.error()));
    if (!got.ok()) {
      // Firing twice is better than never: a lock that cannot be taken is
      // no reason to stop.
      if (!told_) {
        logging::write_line("WARN", "Could not lock " + file.string() + ": " + got.error() +
                                        "; the triggers run here regardless");
      }
      told_ = true;
      return true;
    }
    if (*got) {
      lock_ = std::move(**got);
      if (told_) logging::write_line("INFO", "The triggers now run in this process");
      return true;
    }
    if (!told_) {
      logging::write_line("INFO", "Another quillARK process on " + folder->string() +
                                      " runs the triggers; this one fires none while it does");
    }
    told_ = true;
    return false;
  }

 private:
  std::mutex mutex_;
  std::optional<platform::FileLock> lock_;  // guarded by mutex_
  bool told_ = false;                       // guarded by mutex_
};

}  // namespace

internal::RunDeps product_run_deps(std::shared_ptr<core::EventSink> events,
                                   std::shared_ptr<mcp_multi::McpManager> mcp,
                                   std::shared_ptr<agent::ApprovalRegistry> approvals) {
  internal::RunDeps deps;
  deps.unattended_tools = [events, mcp, approvals](agent::RunSecurity security) {
    // The runner owns the run's settings; the calls it starts borrow them.
    return workflows::ToolRunner([security = std::move(security), events, mcp, approvals](
                                     std::string tool, core::Json params) {
      return agent::run_tool_with_policy(std::move(tool), std::move(params), security, *approvals,
                                         events.get(), *mcp, nullptr,
                                         /*interactive=*/false);
    });
  };
  deps.prompt_run = [events, mcp, approvals](std::string prompt) {
    return agent::run_prompt_unattended(
        std::move(prompt), agent::AgentServices{mcp, nullptr, approvals, nullptr, events});
  };
  deps.events = std::move(events);
  return deps;
}

std::shared_ptr<TriggerEngine> TriggerEngine::start(
    asio::any_io_executor runtime, std::shared_ptr<core::EventSink> events,
    std::shared_ptr<mcp_multi::McpManager> mcp,
    std::shared_ptr<agent::ApprovalRegistry> approvals) {
  internal::RunDeps run = product_run_deps(std::move(events), std::move(mcp), std::move(approvals));
  // spawn_run: each firing admitted by the gate is a task of its own; nothing
  // waits for it. A firing the gate refuses is skipped, logged once per trigger.
  auto fire = [runtime, run = std::move(run), gate = internal::RunGate(),
               engine_lock = std::make_shared<EngineLock>()](Trigger t) mutable {
    if (!engine_lock->held()) return;
    auto admitted = gate.enter(t.id);
    if (!admitted.pass) {
      if (admitted.first_refusal)
        logging::write_line("WARN", internal::skipped_line(t, admitted.refusal));
      return;
    }
    core::spawn_detached(runtime,
                         internal::run_admitted(run, std::move(t), std::move(*admitted.pass)));
  };
  return start_with(runtime, product_deps(std::move(fire)));
}

}  // namespace triggers
