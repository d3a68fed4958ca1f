// MCP server commands; all tasks on the runtime.
#include "shell/commands.h"

namespace shell {

void register_mcp_commands(CommandTable& table, const Services& services) {
  auto mcp = services.mcp;
  table.add_task("list_mcp_tools", [mcp](Call) -> asio::awaitable<Answer> {
    auto catalog = co_await mcp->list_all_tools();
    if (!catalog.ok()) co_return std::move(catalog).take_error();
    co_return OrderedJson(core::dump_pretty(catalog.value()));
  });
  table.add_task("start_mcp_server", [mcp](Call) -> asio::awaitable<Answer> {
    auto path = mcp_multi::mcp_config_path();
    if (!path.ok()) co_return std::move(path).take_error();
    co_return answer(co_await mcp->start_all(std::move(path).value()));
  });
  table.add_task("stop_mcp_server", [mcp](Call) -> asio::awaitable<Answer> {
    auto stopped = co_await mcp->stop_all();
    if (!stopped.ok()) co_return std::move(stopped).take_error();
    co_return OrderedJson("All MCP servers stopped successfully");
  });
}

}  // namespace shell
