// McpManager: the server map, the tool index, and the operations over all
// servers.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <functional>
#include <optional>
#include <type_traits>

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

asio::awaitable<StartLine> start_one(McpServer server) {
  auto s = co_await server.start();
  if (s.ok()) co_return StartLine{true, "✅ " + server.name() + ": " + server.description()};
  co_return StartLine{false, "❌ " + server.name() + ": " + s.error()};
}

asio::awaitable<std::optional<core::Result<McpResponse>>> list_one(McpServer server) {
  McpRequest request;
  request.id = kToolsListId;
  request.method = "tools/list";
  co_return co_await server.send_request(std::move(request));
}

}  // namespace

namespace internal {

// A task of its own whose end can be awaited by any number of coroutines:
// `done` is held until the task has finished.
template <class T>
struct Spawned {
  core::AsyncLock done;
  core::AsyncLock::Guard running{done.try_lock()};  // of `done`, released when the task ends
  std::exception_ptr fault;
  T value{};

  // Waits for the end of the task.
  asio::awaitable<void> wait() { auto finished = co_await done.lock(); }
};

// Runs `work` as a task of its own that fills `task`; `on_end` runs first
// when it ends (possibly before this returns).
template <class T>
void run_task(const asio::any_io_executor& ex,
              std::shared_ptr<Spawned<std::type_identity_t<T>>> task, asio::awaitable<T> work,
              std::function<void()> on_end = {}) {
  asio::co_spawn(ex, std::move(work),
                 [task, on_end = std::move(on_end)](std::exception_ptr e, T value) {
                   if (on_end) on_end();
                   task->fault = e;
                   task->value = std::move(value);
                   task->running.release();
                 });
}

// One server's tools/list in flight. Whoever lists meanwhile shares it, so
// concurrent prompts wait for one reply (or one reply wait) instead of
// queueing one after another on a server that is slow to answer.
struct Listing : Spawned<std::optional<core::Result<McpResponse>>> {};

}  // namespace internal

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
  std::vector<std::shared_ptr<internal::Spawned<StartLine>>> tasks;
  {
    auto guard = co_await servers_lock_.lock();
    tasks.reserve(servers_.size());
    for (const auto& [name, server] : servers_) {
      tasks.push_back(std::make_shared<internal::Spawned<StartLine>>());
      internal::run_task(ex, tasks.back(), start_one(server));
    }
  }
  asio::steady_timer pause(ex, std::chrono::milliseconds(100));
  co_await pause.async_wait(asio::use_awaitable);

  std::vector<std::string> started, failed;
  for (auto& task : tasks) {
    co_await task->wait();
    if (task->fault) {
      failed.push_back("❌ Task error: " + exception_text(task->fault));
    } else if (task->value.ok) {
      started.push_back(std::move(task->value.text));
    } else {
      failed.push_back(std::move(task->value.text));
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

std::shared_ptr<internal::Listing> McpManager::join_listing(const asio::any_io_executor& ex,
                                                            const McpServer& server) {
  std::shared_ptr<internal::Listing> listing;
  {
    std::lock_guard lock(listings_mutex_);
    auto& slot = listings_[server.name()];
    if (slot) return slot;
    slot = listing = std::make_shared<internal::Listing>();  // held until it ends
  }
  // Once it has ended, the next listing asks the server anew. (Started
  // outside the mutex: a listing that fails at once ends right here.)
  auto forget = [this, name = server.name(), raw = listing.get()] {
    std::lock_guard lock(listings_mutex_);
    if (auto it = listings_.find(name); it != listings_.end() && it->second.get() == raw) {
      listings_.erase(it);
    }
  };
  internal::run_task(ex, listing, list_one(server), std::move(forget));
  return listing;
}

asio::awaitable<core::Result<ToolCatalog>> McpManager::list_all_tools() {
  // The servers are copied under the lock and asked without it, all at
  // once: a server that is slow to answer holds up neither the others nor
  // anyone else who needs the map.
  std::vector<McpServer> servers;
  {
    auto guard = co_await servers_lock_.lock();
    servers.reserve(servers_.size());
    for (const auto& [name, server] : servers_) servers.push_back(server);
  }
  auto ex = co_await asio::this_coro::executor;
  std::vector<std::shared_ptr<internal::Listing>> listings;
  listings.reserve(servers.size());
  for (const auto& server : servers) listings.push_back(join_listing(ex, server));

  std::map<std::string, std::string> index;
  ToolCatalog catalog = ToolCatalog::object();
  for (std::size_t i = 0; i < servers.size(); ++i) {
    co_await listings[i]->wait();
    const std::string& name = servers[i].name();
    const auto& reply = listings[i]->value;
    if (listings[i]->fault || !reply || !reply->ok() || !(*reply)->result) continue;
    const core::Json& result = *(*reply)->result;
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
