// McpManager: the server map, the tool index, and the operations over all
// servers.
#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "mcp_multi/mcp_multi.h"

namespace mcp_multi {
namespace {

using asio::experimental::awaitable_operators::operator&&;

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

// Runs every task at once and returns, once all have ended, what each gave
// (or the exception it ended with), in the order given. The tasks report to
// one channel with room for all of them, so none of them ever waits.
template <class T>
asio::awaitable<std::vector<std::pair<std::exception_ptr, T>>> run_all(
    std::vector<asio::awaitable<T>> tasks) {
  using Ended = asio::experimental::concurrent_channel<void(boost::system::error_code)>;
  const std::size_t n = tasks.size();
  if (n == 1) {
    // One task (one server, as is usual) runs right here: no hop to another
    // thread and back, and what it read is still in this thread's caches.
    std::vector<std::pair<std::exception_ptr, T>> one(1);
    try {
      one[0].second = co_await std::move(tasks[0]);
    } catch (...) {
      one[0].first = std::current_exception();
    }
    co_return one;
  }
  const auto ex = co_await asio::this_coro::executor;
  auto ended = std::make_shared<Ended>(ex, std::max<std::size_t>(n, 1));
  auto results = std::make_shared<std::vector<std::pair<std::exception_ptr, T>>>(n);
  for (std::size_t i = 0; i < n; ++i) {
    asio::co_spawn(ex, std::move(tasks[i]), [ended, results, i](std::exception_ptr e, T value) {
      (*results)[i] = {e, std::move(value)};
      ended->try_send(boost::system::error_code{});
    });
  }
  for (std::size_t i = 0; i < n; ++i) co_await ended->async_receive(asio::use_awaitable);
  co_return std::move(*results);
}

}  // namespace

core::OrderedJson to_json(const McpHealth& h) {
  core::OrderedJson j = core::OrderedJson::object();
  j["serversTotal"] = h.servers_total;
  j["serversStarted"] = h.servers_started;
  j["tools"] = h.tools;
  j["configPath"] = h.config_path;
  j["startError"] = h.start_error;
  return j;
}

asio::awaitable<core::Result<std::string>> McpManager::start_all(std::string path) {
  auto outcome = co_await start_loaded(path);
  std::lock_guard lock(mutex_);
  last_config_path_ = std::move(path);
  last_start_error_ = outcome.ok() ? std::string() : outcome.error();
  co_return outcome;
}

asio::awaitable<core::Result<std::string>> McpManager::start_loaded(std::string path) {
  if (auto loaded = co_await load_from_config(std::move(path)); !loaded.ok()) {
    co_return std::move(loaded).take_error();
  }
  // Each start runs as a task of its own, all at once; the pause runs beside
  // them, so a start lasts its slowest server or the pause, not their sum.
  std::vector<asio::awaitable<StartLine>> starts;
  for (auto& server : copy_servers()) starts.push_back(start_one(std::move(server)));
  asio::steady_timer pause(co_await asio::this_coro::executor, std::chrono::milliseconds(100));
  auto lines = co_await (run_all(std::move(starts)) && pause.async_wait(asio::use_awaitable));

  std::vector<std::string> started, failed;
  for (auto& [fault, line] : lines) {
    if (fault) {
      failed.push_back("❌ Task error: " + exception_text(fault));
    } else if (line.ok) {
      started.push_back(std::move(line.text));
    } else {
      failed.push_back(std::move(line.text));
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

std::vector<McpServer> McpManager::copy_servers() {
  std::lock_guard lock(mutex_);
  std::vector<McpServer> out;
  out.reserve(servers_.size());
  for (const auto& [name, server] : servers_) out.push_back(server);
  return out;
}

ToolListing::ToolListing(std::shared_ptr<const core::JsonTape> tape, core::JsonTape::Index result)
    : tape_(std::move(tape)), at_(result) {}

ToolListing::ToolListing(core::Json result)
    : tape_(std::make_shared<const core::JsonTape>(core::JsonTape::from(result))),
      json_(std::move(result)) {
  std::call_once(built_, [] {});
}

const core::Json& ToolListing::json() const {
  std::call_once(built_, [this] { json_ = tape_->to_json(at_); });
  return json_;
}

struct McpManager::Listing {
  explicit Listing(const asio::any_io_executor& ex) : done(ex) {}
  // Closed once `result` is set: every waiter wakes.
  asio::experimental::concurrent_channel<void(boost::system::error_code)> done;
  SharedListing result;  // guarded by the manager's mutex_
};

asio::awaitable<SharedListing> McpManager::list_one(McpServer server) {
  // A listing already on its way to this server is shared rather than
  // skipped: prompts made together right after a start would otherwise all
  // miss a healthy server that has not listed yet.
  std::shared_ptr<Listing> mine;
  std::shared_ptr<Listing> theirs;
  {
    std::lock_guard lock(mutex_);
    if (auto it = listing_.find(server.name()); it != listing_.end()) {
      theirs = it->second;
    } else {
      mine = std::make_shared<Listing>(co_await asio::this_coro::executor);
      listing_[server.name()] = mine;
    }
  }
  if (theirs) {
    (void)co_await theirs->done.async_receive(asio::as_tuple(asio::use_awaitable));
    std::lock_guard lock(mutex_);
    co_return theirs->result;
  }
  // Whatever ends this listing (a result or a cancellation), its waiters
  // are released and the next caller asks anew.
  struct Release {
    McpManager& manager;
    const std::string& name;
    Listing& listing;
    ~Release() {
      {
        std::lock_guard lock(manager.mutex_);
        manager.listing_.erase(name);
      }
      listing.done.close();
    }
  } release{*this, server.name(), *mine};

  McpRequest request;
  request.id = kToolsListId;
  request.method = "tools/list";
  request.result_as_tape = true;
  auto reply = co_await server.send_request_if_idle(std::move(request));
  std::lock_guard lock(mutex_);
  if (!reply) {
    // Busy with a slow call: a prompt must not wait for it, so what it
    // listed last stands in.
    auto last = last_listed_.find(server.name());
    if (last != last_listed_.end()) mine->result = last->second;
  } else if (!reply->ok() || !(*reply)->has_result()) {
    last_listed_.erase(server.name());
  } else {
    // Moved once out of the reply; the record and every caller share it.
    McpResponse& r = **reply;
    mine->result = r.result_tape
                       ? std::make_shared<const ToolListing>(std::move(r.result_tape), r.result_at)
                       : std::make_shared<const ToolListing>(std::move(*r.result));
    last_listed_[server.name()] = mine->result;
  }
  co_return mine->result;
}

asio::awaitable<core::Result<ToolCatalog>> McpManager::list_all_tools() {
  ToolCatalog catalog = ToolCatalog::object();
  for (const auto& [name, listing] : co_await list_tool_listings()) catalog[name] = listing->json();
  co_return catalog;
}

asio::awaitable<ToolListings> McpManager::list_tool_listings() {
  // The servers are copied and asked without the lock, all at once: a
  // server that is slow to answer holds up neither the others nor anyone
  // else who needs the map.
  const std::vector<McpServer> servers = copy_servers();
  std::vector<asio::awaitable<SharedListing>> listings;
  listings.reserve(servers.size());
  for (const auto& server : servers) listings.push_back(list_one(server));
  auto listed = co_await run_all(std::move(listings));

  std::map<std::string, std::string> index;
  ToolListings out;
  out.reserve(servers.size());
  for (std::size_t i = 0; i < servers.size(); ++i) {
    auto& [fault, result] = listed[i];
    if (fault || !result) continue;
    const std::string& name = servers[i].name();
    using Kind = core::JsonTape::Kind;
    const auto [tape, at] = result->tape();
    const auto tools = tape->kind(at) == Kind::kObject ? tape->find(at, "tools") : std::nullopt;
    if (tools && tape->kind(*tools) == Kind::kArray) {
      for (auto tool = tape->first_child(*tools); tool < tape->end(*tools);
           tool = tape->next(tool)) {
        if (tape->kind(tool) != Kind::kObject) continue;
        const auto n = tape->find(tool, "name");
        // Listings usually name their tools in order: each then goes in at the end.
        if (n && tape->kind(*n) == Kind::kString) {
          index.insert_or_assign(index.end(), std::string(tape->string(*n)), name);
        }
      }
    }
    out.emplace_back(name, std::move(result));
  }
  std::set<std::string> ended;
  for (auto server : servers) {
    if (server.process_ended()) ended.insert(server.name());
  }
  std::lock_guard lock(mutex_);
  // What an ended server offered stays known, so that a call of it says the
  // server has stopped rather than that no server offers it.
  std::map<std::string, std::string> ended_tools;
  for (const auto* from : {&ended_tools_, &tool_index_}) {
    for (const auto& [tool, server] : *from) {
      if (ended.contains(server) && !index.contains(tool)) ended_tools[tool] = server;
    }
  }
  ended_tools_ = std::move(ended_tools);
  tool_index_ = std::move(index);
  co_return out;
}

asio::awaitable<core::Result<ToolCallReply>> McpManager::find_and_call_tool(std::string tool,
                                                                            core::Json arguments,
                                                                            CallGate gate) {
  auto lookup = [this, &tool]() -> std::optional<std::string> {
    std::lock_guard lock(mutex_);
    auto it = tool_index_.find(tool);
    if (it == tool_index_.end()) {
      it = ended_tools_.find(tool);
      if (it == ended_tools_.end()) return std::nullopt;
    }
    return it->second;
  };
  auto server_name = lookup();
  if (!server_name) {
    (void)co_await list_all_tools();
    server_name = lookup();
  }
  if (!server_name) co_return core::err("Tool '" + tool + "' not found in any MCP server");

  std::optional<McpServer> server;
  {
    std::lock_guard lock(mutex_);
    if (auto it = servers_.find(*server_name); it != servers_.end()) server = it->second;
  }
  if (!server) co_return core::err("MCP server '" + *server_name + "' not found");
  QK_CO_ASSIGN_OR_RETURN(auto reply,
                         co_await server->call_tool(tool, std::move(arguments), std::move(gate)));
  co_return ToolCallReply{*server_name, std::move(reply)};
}

asio::awaitable<core::Status> McpManager::stop_all() {
  std::string failures;
  for (auto& server : copy_servers()) {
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
  const std::vector<McpServer> servers = copy_servers();
  h.servers_total = static_cast<std::uint32_t>(servers.size());
  for (auto server : servers) {
    if (co_await server.is_running()) ++h.servers_started;
  }
  std::lock_guard lock(mutex_);
  h.tools = static_cast<std::uint32_t>(tool_index_.size());
  h.config_path = last_config_path_;
  h.start_error = last_start_error_;
  co_return h;
}

}  // namespace mcp_multi
