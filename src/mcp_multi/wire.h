// The pure half of the MCP client: the configuration records, `${NAME}`
// expansion, the JSON-RPC message records, the stdio line reader and the
// server-sent-event scanner. No input or output; any thread. Included by
// mcp_multi/mcp_multi.h, which is what callers use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace mcp_multi {

// ---- configuration -----------------------------------------------------------

// One entry of `mcpServers`, fields in file order.
struct McpServerConfig {
  std::optional<std::string> transport;  // "http"/"sse" pick HTTP; anything else decides nothing
  std::optional<std::string> command;    // stdio: the program
  std::vector<std::string> args;         // stdio: its arguments
  std::optional<std::string> url;        // HTTP: the endpoint
  std::vector<std::pair<std::string, std::string>> headers;  // HTTP: sent with every request
  std::string description;                                   // shown in the start report
  std::vector<std::pair<std::string, std::string>> env;      // stdio: set for the process
};

// The whole file. A name given twice keeps the later entry.
struct McpConfig {
  std::map<std::string, McpServerConfig> servers;
};

// Reads one entry (object or list form). Errors: the reader's texts, e.g.
// "duplicate field `args`", "invalid type: integer, expected struct McpServerConfig".
core::Result<McpServerConfig> read_server_config(const core::JsonValue& v);
// Parses the file's text. Errors: the JSON reader's message, "missing field
// `mcpServers`", "invalid type: …, expected struct McpConfig", or an entry's error.
core::Result<McpConfig> parse_mcp_config(std::string_view text);

// Replaces each "${NAME}" by the environment variable NAME (nothing when it
// is unset or not valid UTF-8), in one pass: substituted values are not
// scanned again; a "${" without "}" stays as written. Never fails.
std::string expand_env(std::string_view text);

// ---- JSON-RPC records ------------------------------------------------------------

// One message to a server. A method starting with "notifications/" makes it
// a notification: it carries no id and gets no reply.
struct McpRequest {
  std::string jsonrpc = "2.0";
  std::int32_t id = 0;
  std::string method;
  std::optional<core::Json> params;  // left out when absent
  // Not sent: the reply's result is wanted as read (McpResponse::result_tape),
  // for a large result that is mostly written on again (a tool catalogue).
  bool result_as_tape = false;

  bool is_notification() const { return method.starts_with("notifications/"); }
};

// Compact JSON, keys in the order jsonrpc, id, method, params.
std::string to_wire(const McpRequest& r);

struct McpError {
  std::int32_t code = 0;
  std::string message;
};

// One reply. `result` and `error` may both be present; callers decide.
struct McpResponse {
  std::string jsonrpc;
  std::int32_t id = 0;
  std::optional<core::Json> result;  // absent or null: none
  std::optional<McpError> error;     // absent or null: none
  // The result as read, in place of `result`, when the request asked for it
  // and the reply could be read in one pass; `result_at` is its value.
  std::shared_ptr<const core::JsonTape> result_tape;
  core::JsonTape::Index result_at = 0;

  bool has_result() const { return result.has_value() || result_tape != nullptr; }
};

// Reads a reply from a parsed value. Errors: "missing field `id`",
// "duplicate field `{}`", "invalid type: …, expected struct McpResponse", …
core::Result<McpResponse> read_response(const core::JsonValue& v);
// Parses and reads; errors are the JSON reader's message or read_response's.
core::Result<McpResponse> parse_response(std::string_view text);
// The reply standing in for one that is not read: the request's id and an
// empty object as result.
McpResponse synthetic_reply(const McpRequest& r);
// The reply as JSON: jsonrpc, id, result when present, error when present.
core::OrderedJson to_json(const McpResponse& r);

// ---- stdio replies -------------------------------------------------------------------

// Splits a byte stream into lines (each kept with its line feed). A line
// longer than `max_line` bytes is reported once as overlong and its bytes
// are dropped up to its line feed, so the stream stays in step.
class LineReader {
 public:
  explicit LineReader(std::size_t max_line = kDefaultMaxLine) : max_line_(max_line) {}
  static constexpr std::size_t kDefaultMaxLine = 64u << 20;  // 64 MiB

  enum class Got { kNothing, kLine, kOverlong };
  void feed(std::string_view bytes);
  // The next complete line into `line` (kLine), or kOverlong, or kNothing
  // when more bytes are needed.
  Got next(std::string& line);
  // The same as a view of the reader's storage, valid until the next feed.
  Got next(std::string_view& line);
  // Bytes waiting that do not yet form a line.
  std::size_t pending() const { return buffer_.size() - start_; }
  // Everything waiting, as the final unterminated piece (end of stream).
  std::string take_rest();

 private:
  std::size_t max_line_;
  std::string buffer_;
  std::size_t start_ = 0;    // first unread byte in buffer_
  std::size_t scanned_ = 0;  // bytes after start_ known to hold no line feed
  bool skipping_ = false;    // dropping the rest of an overlong line
};

// What one line read from a stdio server means for the exchange waiting on
// request `pending_id`.
struct StdioLine {
  enum class Kind { kPassOver, kReply, kError };
  Kind kind = Kind::kPassOver;
  McpResponse reply;  // kReply
  std::string error;  // kError: the exchange's error text
};
// A JSON object with neither `result` nor `error` (a notification or a
// request from the server) is passed over, and so is a reply whose id is one
// this connection used before `pending_id` (a reply that came too late for
// its own exchange). Anything else is the reply, or
// "Failed to parse response: {} | Line: {}"; a line that is not UTF-8 is
// "Failed to read from stdout: stream did not contain valid UTF-8".
// With `result_as_tape`, a reply read in one pass keeps its result as a tape.
StdioLine classify_stdio_line(std::string_view line, std::int32_t pending_id,
                              bool result_as_tape = false);

// ---- server-sent events -----------------------------------------------------------------

// Scans an event stream as it arrives for the first event whose joined
// `data:` lines are a JSON object with a `result` or `error` member.
class SseScanner {
 public:
  // Feeds more of the body; the reply's JSON text once found (feeding more
  // after that is not needed).
  std::optional<std::string> feed(std::string_view bytes);
  // End of the body: tests an event not closed by a blank line.
  std::optional<std::string> finish();

 private:
  std::optional<std::string> line(std::string_view l);
  std::optional<std::string> end_event();

  std::string partial_;  // an incomplete line
  std::string data_;     // the current event's data
};

// The JSON text of the reply inside a whole event-stream body, or nothing.
std::optional<std::string> extract_sse_json(std::string_view body);

}  // namespace mcp_multi
