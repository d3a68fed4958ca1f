// MCP server commands; all tasks on the runtime.
#include <string_view>
#include <utility>
#include <vector>

#include "shell/commands.h"

namespace shell {

void register_mcp_commands(CommandTable& table, const Services& services) {
  auto mcp = services.mcp;
  table.add_task("list_mcp_tools", [mcp](Call) -> asio::awaitable<Answer> {
    // The page reads the pretty catalogue as a string: it is written once,
    // straight into the reply's raw text, from the listings the manager shares.
    const auto listings = co_await mcp->list_tool_listings();
    std::vector<std::pair<std::string_view, core::JsonTapeValue>> members;
    members.reserve(listings.size());
    for (const auto& [name, listing] : listings) members.emplace_back(name, listing->tape());
    co_return core::raw_quoted_pretty_tape_object(members);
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
