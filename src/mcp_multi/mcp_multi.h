// The MCP client: the configured servers (child processes spoken to over
// their standard streams, or HTTP endpoints), one JSON-RPC exchange at a
// time over either, and McpManager, the one object through which the rest
// of the system lists and calls tools. All asynchronous operations are
// coroutines for the shared runtime (any worker thread); nothing here holds
// a std::mutex across a wait.
//
// Locks: the manager's and the transports' mutexes are held only to copy,
// look up or replace a value, never across a wait and never two at a time.
// The only lock held across a wait is a stdio process's exchange slot.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "mcp_multi/wire.h"

namespace mcp_multi {

namespace asio = boost::asio;

namespace internal {
struct StdioProcess;
struct HttpSession;
}  // namespace internal

// The working folder of the process less a last component named "build"
// (the development layout). Error: "Failed to get current directory: {}".
core::Result<std::string> mcp_working_folder();
// That folder + "mcp-servers/config.json". Errors: as mcp_working_folder,
// and "Invalid config path" when the path is not valid UTF-8.
core::Result<std::string> mcp_config_path();
// The largest configuration read; a larger one does not load.
inline constexpr std::size_t kMaxConfigBytes = std::size_t{4} << 20;

// A server run as a child process. Every copy of the server shares one.
class StdioTransport {
 public:
  // `env`: variables set for the process (values expanded), on top of the
  // application's environment less the provider keys (secrets::key_variables()),
  // which reach it only when `env` names them. HOME is never taken from
  // `env`: the file tools' "~" is judged against the application's own.
  StdioTransport(std::string command, std::vector<std::string> args,
                 std::vector<std::pair<std::string, std::string>> env = {});
  ~StdioTransport();
  StdioTransport(const StdioTransport&) = delete;
  StdioTransport& operator=(const StdioTransport&) = delete;

  const std::string& command() const { return command_; }
  const std::vector<std::string>& args() const { return args_; }
  const std::vector<std::pair<std::string, std::string>>& env() const { return env_; }

 private:
  friend class McpServer;
  std::shared_ptr<internal::StdioProcess> current();

  std::string command_;
  std::vector<std::string> args_;
  std::vector<std::pair<std::string, std::string>> env_;
  // The process slot. The mutex is held only to look at, fill or empty it
  // (and across the spawn), never across a wait; each process serialises its
  // own exchanges (its exchange slot).
  std::mutex mutex_;
  std::shared_ptr<internal::StdioProcess> process_;  // guarded by mutex_
};

// A server spoken to over HTTP POSTs (JSON or event-stream replies).
class HttpTransport {
 public:
  HttpTransport(std::string url, std::vector<std::pair<std::string, std::string>> headers);
  ~HttpTransport();
  HttpTransport(const HttpTransport&) = delete;
  HttpTransport& operator=(const HttpTransport&) = delete;

  const std::string& url() const { return url_; }
  const std::vector<std::pair<std::string, std::string>>& headers() const { return headers_; }

 private:
  friend class McpServer;
  std::string url_;
  std::vector<std::pair<std::string, std::string>> headers_;  // values expanded
  std::shared_ptr<internal::HttpSession> client_;             // made with the transport
  std::mutex session_mutex_;                                  // held only to read or write the id
  std::optional<std::string> session_id_;                     // guarded by session_mutex_
};

// Runs right before a call is written to its server: for a stdio server
// with its exchange slot held (after any wait for it), for an HTTP server
// just before the request goes out. Returning false holds the call back:
// nothing is sent and the call fails with "Tool call held back before it was
// sent". Called at most once, on the calling coroutine's thread.
using CallGate = std::function<bool()>;
inline constexpr std::string_view kHeldBack = "Tool call held back before it was sent";

using McpTransport = std::variant<std::shared_ptr<StdioTransport>, std::shared_ptr<HttpTransport>>;

// One configured server. Copies are cheap and share the transport.
class McpServer {
 public:
  McpServer(McpTransport transport, std::string name, std::string description)
      : transport_(std::move(transport)),
        name_(std::move(name)),
        description_(std::move(description)) {}

  const McpTransport& transport() const { return transport_; }
  const std::string& name() const { return name_; }
  const std::string& description() const { return description_; }
  bool is_http() const { return transport_.index() == 1; }

  // Stdio: spawns the process (none when one is held: success at once, no
  // handshake); HTTP: success at once while a session id is held; then the
  // handshake. On a failed handshake the new process is
  // killed. Errors: "Failed to start MCP server '{}': {}", "Failed to get
  // current directory: {}", "Failed to initialize MCP server '{}'", or the
  // transport's text.
  asio::awaitable<core::Status> start();
  // "initialize", then "notifications/initialized" (its outcome ignored).
  asio::awaitable<core::Status> initialize();
  // Stdio: kills the process group and waits; HTTP: forgets the session id.
  // Error: "Failed to kill MCP server '{}': {}".
  asio::awaitable<core::Status> stop();
  // Stdio: a process is held and still runs (it and its keeper); HTTP: a
  // session id is stored.
  asio::awaitable<bool> is_running();
  // A stdio server whose process is held but has ended by itself (or with
  // its keeper). It stays in its slot until stopped; its calls fail.
  bool process_ended();

  // Sends one message over the transport and returns the reply (for a
  // notification: a synthetic empty reply). Over stdio the request's id is
  // replaced by the process's next id. Errors are the transport's texts, e.g.
  // "MCP server '{}' not started", "Request timeout", "Failed to parse
  // response: {} | Line: {}", "HTTP request failed: {}".
  asio::awaitable<core::Result<McpResponse>> send_request(McpRequest request, CallGate gate = {});
  // As send_request, but nullopt instead of a wait while a stdio server is
  // busy with another exchange (HTTP exchanges run side by side: always sent).
  asio::awaitable<std::optional<core::Result<McpResponse>>> send_request_if_idle(
      McpRequest request);
  // "tools/call" with {arguments, name}. A stdio server whose process has
  // ended (before the call or during it) fails with "MCP server '{}' has
  // stopped; restart the MCP servers".
  asio::awaitable<core::Result<McpResponse>> call_tool(std::string tool, core::Json arguments,
                                                       CallGate gate = {});

 private:
  // nullopt only when `wait` is false and the exchange slot is taken.
  asio::awaitable<std::optional<core::Result<McpResponse>>> send_stdio(McpRequest request,
                                                                       CallGate gate, bool wait);
  asio::awaitable<core::Result<McpResponse>> send_http(McpRequest request);
  asio::awaitable<core::Result<bool>> spawn_process();  // true: a new process
  asio::awaitable<void> kill_after_failed_handshake();

  McpTransport transport_;
  std::string name_;
  std::string description_;
};

// Builds (does not start) the server of one entry. Errors: "MCP server '{}'
// uses http transport but has no url", "MCP server '{}' has no command for
// stdio transport".
core::Result<McpServer> build_server(const std::string& name, const McpServerConfig& entry);

// Server name -> that server's whole `tools/list` result, names ascending;
// servers whose listing failed are absent. A ToolDefinition is one element
// of a result's `tools` array, as the server sent it.
using ToolCatalog = core::Json;
using ToolDefinition = core::Json;
// One server's tools/list result, shared and never changed once made. Kept
// as it was read (a catalogue is mostly written on to the page); the
// generic value is built on first use.
class ToolListing {
 public:
  ToolListing(std::shared_ptr<const core::JsonTape> tape, core::JsonTape::Index result);
  explicit ToolListing(core::Json result);  // a reply read otherwise
  ToolListing(const ToolListing&) = delete;
  ToolListing& operator=(const ToolListing&) = delete;

  core::JsonTapeValue tape() const { return {tape_.get(), at_}; }
  // The result as a generic value; any thread.
  const core::Json& json() const;

 private:
  std::shared_ptr<const core::JsonTape> tape_;
  core::JsonTape::Index at_ = 0;
  mutable std::once_flag built_;
  mutable core::Json json_;
};
using SharedListing = std::shared_ptr<const ToolListing>;
// Server name -> its listing, names ascending, as in a ToolCatalog.
using ToolListings = std::vector<std::pair<std::string, SharedListing>>;

// Counts for the health check, and how the latest start went: the file it
// read and its error text ("" when it went through, or before any start), so
// a start nobody waited for (the tray's restart) still tells the user what
// failed. JSON keys in this order: serversTotal, serversStarted, tools,
// configPath, startError.
struct McpHealth {
  std::uint32_t servers_total = 0;
  std::uint32_t servers_started = 0;
  std::uint32_t tools = 0;
  std::string config_path;
  std::string start_error;
};
core::OrderedJson to_json(const McpHealth& h);

// Which server ran a tool call, and its reply (result or error unread).
struct ToolCallReply {
  std::string server;
  McpResponse response;
};

// The configured servers and the tool index. Lives as long as the
// application; shared by the command handlers and tasks.
class McpManager {
 public:
  McpManager() = default;
  McpManager(const McpManager&) = delete;
  McpManager& operator=(const McpManager&) = delete;

  // Reads the file and adds a server for every entry whose name is not yet
  // loaded (a loaded server is never rebuilt). A file (or its folder) that is
  // not the user's own is skipped with a log line. Errors: "Skipped {path}:
  // {reason}", "Failed to read config: {}", "Failed to parse config: {}", or
  // build_server's text (the entries visited before it stay inserted).
  asio::awaitable<core::Status> load_from_config(std::string path);
  // Loads, then starts every server in parallel. Result: "MCP Servers
  // started:\n" + "✅ {name}: {description}" lines; error: the failure lines
  // "❌ {name}: {error}" joined by "\n" (or the load's error).
  asio::awaitable<core::Result<std::string>> start_all(std::string path);
  // Lists every server's tools, all servers at once, and rebuilds the tool
  // index. A stdio server busy with another exchange (a slow tool call, or
  // another listing) is not waited for: what it listed last stands in, or it
  // is left out when it has never listed. Never fails: servers whose listing
  // fails are left out.
  asio::awaitable<core::Result<ToolCatalog>> list_all_tools();
  // The same listing, the servers' results shared rather than copied into
  // one value. Never fails.
  asio::awaitable<ToolListings> list_tool_listings();
  // Runs `tool` on the server that offers it (listing first when the index
  // lacks it); `arguments` is sent unchanged, after `gate` (see CallGate)
  // lets it. Errors: "Tool '{}' not found in any MCP server", "MCP server
  // '{}' not found", "MCP server '{}' has stopped; restart the MCP servers"
  // (also for a tool its ended process offered), or the transport's text
  // (the gate's refusal, "MCP server '{}' was stopped" included).
  asio::awaitable<core::Result<ToolCallReply>> find_and_call_tool(std::string tool,
                                                                  core::Json arguments,
                                                                  CallGate gate = {});
  // Stops every server, going on past a failure; waits for no exchange (those
  // in flight or queued fail with "MCP server '{}' was stopped"). Error: the
  // failures' texts joined by "\n". The servers stay loaded.
  asio::awaitable<core::Status> stop_all();
  // Waits for no exchange.
  asio::awaitable<McpHealth> status();

 private:
  // start_all without keeping its outcome.
  asio::awaitable<core::Result<std::string>> start_loaded(std::string path);
  // The listing of one server: its tools/list result, or null (left out).
  asio::awaitable<SharedListing> list_one(McpServer server);
  std::vector<McpServer> copy_servers();

  std::mutex mutex_;  // held only to copy, look up or replace, never across a wait
  std::map<std::string, McpServer> servers_;       // guarded by mutex_
  std::map<std::string, std::string> tool_index_;  // tool -> server; guarded by mutex_
  // Tools last listed by stdio servers whose process has since ended, so a
  // call of one says that its server has stopped; not counted as tools.
  std::map<std::string, std::string> ended_tools_;  // tool -> server; guarded by mutex_
  std::map<std::string, SharedListing>
      last_listed_;  // server -> its last listing; guarded by mutex_
  struct Listing;    // a tools/list in flight, shared by everyone who lists meanwhile
  std::map<std::string, std::shared_ptr<Listing>> listing_;  // server -> it; guarded by mutex_
  std::string last_config_path_;  // of the latest start_all to end; guarded by mutex_
  std::string last_start_error_;  // its error text, "" when it went through; guarded by mutex_
};

}  // namespace mcp_multi
