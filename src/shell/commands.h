// Binds each command name to the subsystem body that serves it.
// Called once at start-up, before the first invocation.
#pragma once

#include "agent/agent.h"
#include "shell/command_table.h"
#include "shell/services.h"

namespace shell {

// Every declared command (contract/bridge.json), each with its body.
void register_all_commands(CommandTable& table, const Services& services);

// The agent engine's view of the shared services (for the agent commands
// and for runs started elsewhere, such as trigger runs).
agent::AgentServices agent_services(const Services& services);

// Per subsystem (one file each).
void register_config_commands(CommandTable& table, const Services& services);
void register_automation_commands(CommandTable& table, const Services& services);
void register_store_commands(CommandTable& table, const Services& services);
void register_provider_commands(CommandTable& table, const Services& services);
void register_mcp_commands(CommandTable& table, const Services& services);
// Applications, icons, memory, privacy permissions, hide_window.
void register_system_commands(CommandTable& table, const Services& services);
void register_agent_commands(CommandTable& table, const Services& services);
// check_for_updates and install_update.
void register_update_commands(CommandTable& table, const Services& services);

}  // namespace shell
