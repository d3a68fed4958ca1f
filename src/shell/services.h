// What the shell hands to command handlers besides the page's arguments:
// the runtime, the event sink and the managed state objects, created once at
// start-up and shared for the life of the application.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <functional>
#include <memory>

#include "agent/agent.h"
#include "mcp_multi/mcp_multi.h"
#include "shell/command_table.h"
#include "triggers/triggers.h"
#include "update/update.h"

namespace shell {

struct Services {
  boost::asio::any_io_executor runtime;
  std::shared_ptr<core::EventSink> events;
  // Managed state (registered in this order): McpManager, SessionStore,
  // ApprovalRegistry, LastRunStore, TriggerEngine; each module adds its own.
  std::shared_ptr<mcp_multi::McpManager> mcp;
  std::shared_ptr<agent::SessionStore> sessions;
  std::shared_ptr<agent::ApprovalRegistry> approvals;
  std::shared_ptr<agent::LastRunStore> last_run;
  std::shared_ptr<triggers::TriggerEngine> engine;
  // Hides the window "main" (any thread); empty where there is no window.
  // `after_blur`: the page asks because it heard of a blur, and a show since
  // then outranks the request.
  std::function<core::Status(bool after_blur)> hide_window;
  // The updater's feed, key and running version, from the application context.
  update::Settings updater;
};

}  // namespace shell
