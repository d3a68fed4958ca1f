// Triggers: the engine that fires stored triggers on an interval or when
// files under a watched path change. The engine loop runs as one task on
// the runtime and owns all its state; the rest of the system holds only the
// TriggerEngine handle, whose reload() may be called from any thread.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "agent/agent.h"
#include "core/event_sink.h"
#include "core/result.h"
#include "mcp_multi/mcp_multi.h"
#include "platform/file_watcher.h"
#include "triggers/trigger.h"

namespace triggers {

namespace asio = boost::asio;

namespace internal {
class Inbox;
}

// A trigger's run ended; payload {id, name, ok, text}, in that order.
inline constexpr std::string_view kTriggerResultEvent = "trigger-result";

// What the engine loop needs from the outside world.
struct EngineDeps {
  // Every stored trigger, oldest first (a fresh read each call; blocking).
  std::function<core::Result<std::vector<Trigger>>()> list_triggers;
  // A new recursive watcher reporting to the handler.
  std::function<core::Result<std::unique_ptr<platform::FileWatcher>>(platform::FileEventHandler)>
      make_watcher;
  // Starts one run of the trigger and returns at once (never waits for it).
  std::function<void(Trigger)> fire;
};

// The trigger commands' store work; each opens its own connection. Errors:
// those of db::open, or SQLite's text for the statement. The caller signals
// the engine (TriggerEngine::reload) after each success.
// Inserts the row, or replaces the one with the same id (its creation time
// becomes now).
core::Status create_trigger(const Trigger& t);
// Every trigger, oldest `created_at` first; a row a column of which cannot be
// read fails the whole list with the conversion's text.
core::Result<std::vector<Trigger>> list_triggers();
// Deleting an id no row has succeeds.
core::Status delete_trigger(const std::string& id);
core::Status set_trigger_enabled(const std::string& id, bool enabled);

// The product's store and watcher, with `fire` for the firings.
EngineDeps product_deps(std::function<void(Trigger)> fire);

class TriggerEngine {
 public:
  // The product's engine: triggers from the store, files watched by the
  // platform's watcher, each firing a detached run_trigger whose tool calls
  // pass the unattended policy gate and whose events go to `events`.
  static std::shared_ptr<TriggerEngine> start(asio::any_io_executor runtime,
                                              std::shared_ptr<core::EventSink> events,
                                              std::shared_ptr<mcp_multi::McpManager> mcp,
                                              std::shared_ptr<agent::ApprovalRegistry> approvals);

  // Starts the loop on `runtime` and returns its handle; the loop runs until
  // the runtime stops. `tick_period` is one second in the product.
  static std::shared_ptr<TriggerEngine> start_with(
      asio::any_io_executor runtime, EngineDeps deps,
      std::chrono::steady_clock::duration tick_period = std::chrono::seconds(1));

  // Asks the loop to rebuild its file watching from the store. Never fails.
  void reload() const;

  explicit TriggerEngine(std::shared_ptr<internal::Inbox> inbox) : inbox_(std::move(inbox)) {}

 private:
  std::shared_ptr<internal::Inbox> inbox_;
};

}  // namespace triggers
