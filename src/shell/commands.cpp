/*
 * Fills the command table by passing it, with the shared services, through one registration
 * function per subsystem; no command body runs during this step.
 */
#include "shell/commands.h"

namespace shell {

void register_all_commands(CommandTable& table, const Services& services) {
  register_config_commands(table, services);
  register_automation_commands(table, services);
  register_store_commands(table, services);
  register_provider_commands(table, services);
  register_mcp_commands(table, services);
  register_system_commands(table, services);
  register_agent_commands(table, services);
  register_update_commands(table, services);
}

}  // namespace shell
