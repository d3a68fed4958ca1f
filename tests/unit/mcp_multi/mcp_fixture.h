// A fixture for McpManager tests against real child processes: a temporary
// HOME with a working folder holding mcp-servers/config.json, the runtime,
// and a way to wait for a coroutine's result.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "core/runtime.h"
#include "mcp_multi/mcp_multi.h"
#include "support/node_server.h"
#include "support/temp_home.h"

namespace mcp_test {

namespace fs = std::filesystem;

using testing_support::peers_dir;
inline std::string misbehaving_script() { return peers_dir() + "/misbehaving/stdio.js"; }
inline std::string everything_script() {
  return peers_dir() + "/node_modules/@modelcontextprotocol/server-everything/dist/index.js";
}
inline std::string http_script() { return peers_dir() + "/misbehaving/http.js"; }
inline std::string filesystem_script() {
  return peers_dir() + "/node_modules/@modelcontextprotocol/server-filesystem/dist/index.js";
}

// A config entry for the misbehaving stdio server in `mode`.
// `tools`: more tool names it offers besides "shout".
inline core::Json misbehaving(const std::string& mode, const std::string& description = "",
                              const std::vector<std::string>& tools = {}) {
  core::Json args = {misbehaving_script(), mode};
  for (const auto& t : tools) args.push_back(t);
  return core::Json{{"command", "node"}, {"args", args}, {"description", description}};
}

// Waits up to 10 s for `done` to hold, looking every 20 ms.
template <class F>
bool eventually(F done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

using testing_support::NodeServer;

class McpFixture : public ::testing::Test {
 protected:
  McpFixture() : runtime_(4) {
    work_ = home_.path() / "work";
    fs::create_directories(work_ / "mcp-servers");
    old_cwd_ = fs::current_path();
    fs::current_path(work_);
  }
  ~McpFixture() override { fs::current_path(old_cwd_); }

  void write_config(const core::Json& servers) {
    testing_support::write_file(config_path(),
                                core::dump_pretty(core::Json{{"mcpServers", servers}}));
  }
  std::string config_path() const { return (work_ / "mcp-servers" / "config.json").string(); }

  // co_spawn needs a default-constructible result, which Result<T> is not.
  template <class T>
  static boost::asio::awaitable<std::optional<T>> wrapped(boost::asio::awaitable<T> task) {
    co_return co_await std::move(task);
  }
  // Starts `task` on the runtime now; get() the future for its result.
  template <class T>
  std::future<std::optional<T>> spawn(boost::asio::awaitable<T> task) {
    return boost::asio::co_spawn(runtime_.executor(), wrapped(std::move(task)),
                                 boost::asio::use_future);
  }
  template <class T>
  T run(boost::asio::awaitable<T> task) {
    return std::move(*spawn(std::move(task)).get());
  }

  testing_support::TempHome home_;
  fs::path work_;
  fs::path old_cwd_;
  core::Runtime runtime_;
};

}  // namespace mcp_test
