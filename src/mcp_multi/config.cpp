// Where the configuration lives, and how its entries become servers.

#include <filesystem>
#include <mutex>
#include <set>

#include "core/sys_error.h"
#include "core/text.h"
#include "logging/logging.h"
#include "mcp_multi/mcp_multi.h"
#include "platform/files.h"

namespace mcp_multi {
namespace {

// The folder the application runs from during development.
constexpr std::string_view kDevelopmentFolder = "build";

}  // namespace

// Started in /srv/app/build, this gives /srv/app; started in /srv/app, it gives that folder
// unchanged.
core::Result<std::string> mcp_working_folder() {
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (ec)
    return core::err("Failed to get current directory: " + core::system_error_text(ec.value()));
  // Whole components only: "mybuild" is not the development folder.
  if (cwd.has_relative_path() && cwd.filename() == kDevelopmentFolder) cwd = cwd.parent_path();
  return cwd.string();
}

// Only composes the path, as in /srv/app/mcp-servers/config.json; whether the file exists shows
// when load_from_config reads it.
core::Result<std::string> mcp_config_path() {
  QK_ASSIGN_OR_RETURN(auto folder, mcp_working_folder());
  const std::string path = (std::filesystem::path(folder) / "mcp-servers" / "config.json").string();
  if (!core::is_valid_utf8(path)) return core::err("Invalid config path");
  return path;
}

core::Result<McpServer> build_server(const std::string& name, const McpServerConfig& entry) {
  // An explicit "sse" or "http" wins even when a command is given. Otherwise a command means
  // stdio, even beside a url, and a url alone means HTTP whatever the transport says. An entry
  // with neither falls through to the missing command error.
  const bool http =
      (entry.transport && (*entry.transport == "sse" || *entry.transport == "http")) ||
      (!entry.command && entry.url);
  if (http) {
    if (!entry.url)
      return core::err("MCP server '" + name + "' uses http transport but has no url");
    std::vector<std::pair<std::string, std::string>> headers;
    headers.reserve(entry.headers.size());
    // Only values go through expand_env; header names, like the environment names below, are taken
    // as written.
    for (const auto& [k, v] : entry.headers) headers.emplace_back(k, expand_env(v));
    auto t = std::make_shared<HttpTransport>(expand_env(*entry.url), std::move(headers));
    return McpServer(McpTransport(std::move(t)), name, entry.description);
  }
  if (!entry.command)
    return core::err("MCP server '" + name + "' has no command for stdio transport");
  std::vector<std::string> args;
  args.reserve(entry.args.size());
  for (const auto& a : entry.args) args.push_back(expand_env(a));
  std::vector<std::pair<std::string, std::string>> env;
  env.reserve(entry.env.size());
  for (const auto& [k, v] : entry.env) env.emplace_back(k, expand_env(v));
  auto t =
      std::make_shared<StdioTransport>(expand_env(*entry.command), std::move(args), std::move(env));
  return McpServer(McpTransport(std::move(t)), name, entry.description);
}

asio::awaitable<core::Status> McpManager::load_from_config(std::string path) {
  platform::ReadRules rules;
  rules.max_bytes = kMaxConfigBytes;
  rules.own_only = true;  // its commands run as the user: only the user may have written it
  rules.folder_too = true;
  platform::GuardedRead read = platform::read_guarded(path, rules);
  // Tested ahead of the general failure because this refusal is also logged, once per distinct
  // text, while other read errors are only returned.
  if (read.refusal == platform::ReadRefusal::not_trusted) {
    std::string text = "Skipped " + path + ": " + read.reason;
    logging::write_line_once("WARN", text);
    co_return core::err(std::move(text));
  }
  if (!read.ok()) co_return core::err("Failed to read config: " + read.reason);
  if (!core::is_valid_utf8(read.bytes)) {
    co_return core::err("Failed to read config: stream did not contain valid UTF-8");
  }
  auto config = parse_mcp_config(read.bytes);
  if (!config.ok()) co_return core::err("Failed to parse config: " + config.error());

  // Taken only after the file is read and parsed, so that work holds up no other user of the map.
  // Nothing below may suspend: a std::mutex has to be unlocked by the thread that locked it, and a
  // coroutine may resume on another.
  std::lock_guard lock(mutex_);
  for (const auto& [name, entry] : config->servers) {
    if (servers_.contains(name)) continue;  // a loaded server is never rebuilt
    auto server = build_server(name, entry);
    // The first bad entry ends the load, but servers added before it stay in the map. A later load
    // skips those by name and goes on to the rest. Meanwhile start_loaded returns this error
    // without starting any server.
    if (!server.ok()) co_return std::move(server).take_error();
    servers_.emplace(name, std::move(server).value());
  }
  co_return core::Status();
}

}  // namespace mcp_multi
