// McpManager: the server map, the tool index, and the operations over all
// servers.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>

#include "mcp_multi/mcp_multi.h"

namespace mcp_multi {
namespace {

constexpr std::int32_t kToolsListId = 1;

std::string exception_text(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "unknown panic payload";
  }
}

// One start task: the report line, and whether it is a success.
struct StartLine {
  bool ok = false;
  std::string text;
};

struct StartTask {
  core::AsyncLock done;
  core::AsyncLock::Guard running;  // of `done`, released when the task ends
  std::exception_ptr fault;
  StartLine line;
};

asio::awaitable<StartLine> start_one(McpServer server) {
  auto s = co_await server.start();
  if (s.ok()) co_return StartLine{true, "✅ " + server.name() + ": " + server.description()};
  co_return StartLine{false, "❌ " + server.name() + ": " + s.error()};
}

}  // namespace

core::OrderedJson to_json(const McpHealth& h) {
  core::OrderedJson j = core::OrderedJson::object();
  j["serversTotal"] = h.servers_total;
  j["serversStarted"] = h.servers_started;
  j["tools"] = h.tools;
  return j;
}

asio::awaitable<core::Result<std::string>> McpManager::start_all(std::string path) {
  if (auto loaded = co_await load_from_config(path); !loaded.ok()) {
    co_return std::move(loaded).take_error();
  }
  // Each start runs as a task of its own; its slot's lock is held until the
  // task has finished, so awaiting the lock awaits the task.
  auto ex = co_await asio::this_coro::executor;
  std::vector<std::shared_ptr<StartTask>> tasks;
  {
    auto guard = co_await servers_lock_.lock();
    tasks.reserve(servers_.size());
    for (const auto& [name, server] : servers_) {
      auto task = std::make_shared<StartTask>();
      task->running = task->done.try_lock();
      asio::co_spawn(ex, start_one(server), [task](std::exception_ptr e, StartLine line) {
        task->fault = e;
        task->line = std::move(line);
        task->running.release();
      });
      tasks.push_back(std::move(task));
    }
  }
  asio::steady_timer pause(ex, std::chrono::milliseconds(100));
  co_await pause.async_wait(asio::use_awaitable);

  std::vector<std::string> started, failed;
  for (auto& task : tasks) {
    auto finished = co_await task->done.lock();
    if (task->fault) {
      failed.push_back("❌ Task error: " + exception_text(task->fault));
    } else if (task->line.ok) {
      started.push_back(std::move(task->line.text));
    } else {
      failed.push_back(std::move(task->line.text));
    }
  }
  auto join = [](const std::vector<std::string>& v) {
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i > 0) out += '\n';
      out += v[i];
    }
    return out;
  };
  if (!failed.empty()) co_return core::err(join(failed));
  co_return "MCP Servers started:\n" + join(started);
}

asio::awaitable<core::Result<ToolCatalog>> McpManager::list_all_tools() {
  std::map<std::string, std::string> index;
  ToolCatalog catalog = ToolCatalog::object();
  {
    auto guard = co_await servers_lock_.lock();
    for (auto& [name, server] : servers_) {
      McpRequest request;
      request.id = kToolsListId;
      request.method = "tools/list";
      auto reply = co_await server.send_request(std::move(request));
      if (!reply.ok() || !reply->result) continue;
      const core::Json& result = *reply->result;
      if (result.is_object()) {
        if (auto tools = result.find("tools"); tools != result.end() && tools->is_array()) {
          for (const auto& tool : *tools) {
            if (!tool.is_object()) continue;
            auto n = tool.find("name");
            if (n != tool.end() && n->is_string()) index[n->get<std::string>()] = name;
          }
        }
      }
      catalog[name] = result;
    }
  }
  auto guard = co_await index_lock_.lock();
  tool_index_ = std::move(index);
  co_return catalog;
}

asio::awaitable<core::Result<ToolCallReply>> McpManager::find_and_call_tool(std::string tool,
                                                                            core::Json arguments) {
  auto lookup = [this, &tool]() -> asio::awaitable<std::optional<std::string>> {
    auto guard = co_await index_lock_.lock();
    auto it = tool_index_.find(tool);
    if (it == tool_index_.end()) co_return std::nullopt;
    co_return it->second;
  };
  auto server_name = co_await lookup();
  if (!server_name) {
    (void)co_await list_all_tools();
    server_name = co_await lookup();
  }
  if (!server_name) co_return core::err("Tool '" + tool + "' not found in any MCP server");

  std::optional<McpServer> server;
  {
    auto guard = co_await servers_lock_.lock();
    if (auto it = servers_.find(*server_name); it != servers_.end()) server = it->second;
  }
  if (!server) co_return core::err("MCP server '" + *server_name + "' not found");
  QK_CO_ASSIGN_OR_RETURN(auto reply, co_await server->call_tool(tool, std::move(arguments)));
  co_return ToolCallReply{*server_name, std::move(reply)};
}

asio::awaitable<core::Status> McpManager::stop_all() {
  std::string failures;
  auto guard = co_await servers_lock_.lock();
  for (auto& [name, server] : servers_) {
    // One failed kill must not leave the other servers running.
    auto s = co_await server.stop();
    if (s.ok()) continue;
    if (!failures.empty()) failures += '\n';
    failures += s.error();
  }
  if (!failures.empty()) co_return core::err(std::move(failures));
  co_return core::Status();
}

asio::awaitable<McpHealth> McpManager::status() {
  McpHealth h;
  {
    auto guard = co_await servers_lock_.lock();
    h.servers_total = static_cast<std::uint32_t>(servers_.size());
    for (auto& [name, server] : servers_) {
      if (co_await server.is_running()) ++h.servers_started;
    }
  }
  auto guard = co_await index_lock_.lock();
  h.tools = static_cast<std::uint32_t>(tool_index_.size());
  co_return h;
}

}  // namespace mcp_multi
