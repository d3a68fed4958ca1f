/*
 * Turns MCP traffic and settings between text and records: configuration JSON in, requests out as
 * one compact JSON text, replies in from lines or event streams. Bytes from a stdio server pass
 * through LineReader::feed and next, and each line then goes to classify_stdio_line, which tries a
 * single-pass tape reader first and falls back to the strict field-by-field reader that words the
 * errors. An HTTP event stream goes through SseScanner instead, which hands back the reply's JSON
 * text unread, in the form parse_response takes. LineReader and SseScanner carry state from one
 * call to the next; the free functions work from their arguments alone, except expand_env, which
 * also reads the process environment.
 */
#include "mcp_multi/wire.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <optional>

#include "core/text.h"

namespace mcp_multi {
namespace {

using core::FieldSpec;
using core::JsonValue;
using core::RecordFields;

// Accepts signed and unsigned JSON integers, since the parser has a kind for each; a fraction or a
// string is a type error, not rounded or converted.
core::Result<std::int32_t> read_i32(const JsonValue& v) {
  std::int64_t i = 0;
  if (v.kind() == JsonValue::Kind::kInt) {
    i = v.as_int();
  } else if (v.kind() == JsonValue::Kind::kUint) {
    // Checked before the cast: an unsigned value above the int64 range would otherwise turn
    // negative and could slip past the range test below. 2147483647 passes, 2147483648 is refused.
    if (v.as_uint() > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
      return core::err("invalid value: integer out of range, expected i32");
    }
    i = static_cast<std::int64_t>(v.as_uint());
  } else {
    return core::err("invalid type: " + std::string(v.type_name()) + ", expected i32");
  }
  if (i < std::numeric_limits<std::int32_t>::min() ||
      i > std::numeric_limits<std::int32_t>::max()) {
    return core::err("invalid value: integer out of range, expected i32");
  }
  return static_cast<std::int32_t>(i);
}

// A reader for a value that the record keeps as generic JSON.
core::Result<core::Json> read_any(const JsonValue& v) { return v.to_json(); }

// A non-null field with a default when absent: null is refused by the
// typed reader itself, which names the field.
template <class T, class Reader>
core::Status read_required_type(const RecordFields& f, std::string_view key, T& out,
                                Reader reader) {
  return core::read_field(f, key, out, reader);
}

// The order matters: the list form of an entry is read with the first six of these, so `env` has
// to stay last and a new field placed before it would shift that cut.
constexpr auto kServerFields = std::to_array<FieldSpec>({
    {"transport", false},
    {"command", false},
    {"args", false},
    {"url", false},
    {"headers", false},
    {"description", false},
    {"env", false},
});

constexpr auto kConfigFields = std::to_array<FieldSpec>({{"mcpServers", true}});

// The flag marks a field that must be present. `result` and `error` are both optional here, so a
// record with neither still reads; telling such a message from a reply is the classifier's work.
constexpr auto kResponseFields = std::to_array<FieldSpec>({
    {"jsonrpc", true},
    {"id", true},
    {"result", false},
    {"error", false},
});

constexpr auto kErrorFields = std::to_array<FieldSpec>({{"code", true}, {"message", true}});

core::Result<McpError> read_error(const JsonValue& v) {
  QK_ASSIGN_OR_RETURN(auto f, RecordFields::read(v, "struct McpError", kErrorFields));
  McpError e;
  QK_RETURN_IF_ERROR(core::read_field(f, "code", e.code, read_i32));
  QK_RETURN_IF_ERROR(core::read_field(f, "message", e.message, core::read_string));
  return e;
}

// Tests for the key, not its value: {"result":null} counts as a reply, though reading it yields no
// result.
bool is_reply_object(const JsonValue& v) {
  return v.is_object() && (v.find("result") != nullptr || v.find("error") != nullptr);
}

// The usual line read in one pass, its result kept as the tape it was read
// into or as the generic value. nullopt when the strict reader must decide
// (an error reply, a record in list form, a repeated field, a wrong type, or
// no JSON at all): it gives the same verdict on every line this one accepts.
std::optional<StdioLine> classify_plain_line(std::string_view line, std::int32_t pending_id,
                                             bool result_as_tape) {
  using Kind = core::JsonTape::Kind;
  auto tape = core::JsonTape::read(line);
  // Node 0 is the outermost value. A repeated outer key goes to the strict reader, because find()
  // alone would not show that there were two.
  if (!tape || tape->kind(0) != Kind::kObject || tape->outer_key_repeated()) return std::nullopt;
  const core::JsonTape& t = *tape;
  StdioLine out;
  const auto result = t.find(0, "result");
  const auto error = t.find(0, "error");
  if (!result && !error) return out;  // server notification or request
  const auto id = t.find(0, "id");
  // With pending_id 5, ids 0 to 4 are passed over, while 5 and anything higher go on to be read as
  // the reply. The max() keeps a negative pending_id from becoming a huge unsigned bound that
  // would pass over nearly every reply. This stands before the error test so that a late error
  // reply is dropped too.
  if (id && t.kind(*id) == Kind::kUint &&
      t.unsigned_integer(*id) < static_cast<std::uint64_t>(std::max(pending_id, 0))) {
    return out;  // the late reply of an exchange that already gave up
  }
  if (error && t.kind(*error) != Kind::kNull) return std::nullopt;
  const auto jsonrpc = t.find(0, "jsonrpc");
  // A missing id or a jsonrpc that is not a string is left to the strict reader, which names the
  // field in its error.
  if (!jsonrpc || t.kind(*jsonrpc) != Kind::kString || !id) return std::nullopt;
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  std::int64_t id_value = 0;
  if (t.kind(*id) == Kind::kUint) {
    if (t.unsigned_integer(*id) > static_cast<std::uint64_t>(kMax)) return std::nullopt;
    id_value = static_cast<std::int64_t>(t.unsigned_integer(*id));
  } else if (t.kind(*id) == Kind::kInt && t.integer(*id) >= kMin && t.integer(*id) <= kMax) {
    id_value = t.integer(*id);
  } else {
    return std::nullopt;
  }
  out.kind = StdioLine::Kind::kReply;
  out.reply.jsonrpc = std::string(t.string(*jsonrpc));
  out.reply.id = static_cast<std::int32_t>(id_value);
  if (result && t.kind(*result) != Kind::kNull) {
    if (result_as_tape) {
      out.reply.result_at = *result;
      // Moving the tape empties what `t` refers to, so this comes last: the jsonrpc text and the
      // id are already copied out, and result_at is an index that still holds in the moved tape.
      out.reply.result_tape = std::make_shared<const core::JsonTape>(std::move(*tape));
    } else {
      out.reply.result = t.to_json(*result);
    }
  }
  return out;
}

}  // namespace

// ---- configuration -----------------------------------------------------------

core::Result<McpServerConfig> read_server_config(const JsonValue& v) {
  // `env` is named only: the list form keeps its six values.
  const std::span<const FieldSpec> specs =
      v.is_array() ? std::span<const FieldSpec>(kServerFields).first(6) : kServerFields;
  QK_ASSIGN_OR_RETURN(auto f, RecordFields::read(v, "struct McpServerConfig", specs));
  McpServerConfig c;
  QK_RETURN_IF_ERROR(core::read_optional_field(f, "transport", c.transport, core::read_string));
  QK_RETURN_IF_ERROR(core::read_optional_field(f, "command", c.command, core::read_string));
  QK_RETURN_IF_ERROR(read_required_type(f, "args", c.args, core::read_string_list));
  QK_RETURN_IF_ERROR(core::read_optional_field(f, "url", c.url, core::read_string));
  QK_RETURN_IF_ERROR(read_required_type(f, "headers", c.headers, core::read_string_map));
  QK_RETURN_IF_ERROR(read_required_type(f, "description", c.description, core::read_string));
  // Absent in the list form, whose fields stop before it.
  QK_RETURN_IF_ERROR(read_required_type(f, "env", c.env, core::read_string_map));
  return c;
}

core::Result<McpConfig> parse_mcp_config(std::string_view text) {
  QK_ASSIGN_OR_RETURN(auto doc, core::parse_json(text));
  QK_ASSIGN_OR_RETURN(auto f, RecordFields::read(doc, "struct McpConfig", kConfigFields));
  // The pointer needs no null test: the field is flagged as required in kConfigFields, so the read
  // above has already failed if it is absent.
  const JsonValue& servers = *f.get("mcpServers");
  if (!servers.is_object()) {
    return core::err("invalid type: " + std::string(servers.type_name()) +
                     ", expected a map at `mcpServers`");
  }
  McpConfig config;
  for (const auto& [name, entry] : servers.members()) {
    auto c = read_server_config(entry);
    // The first bad entry fails the whole configuration; the server's name is added because the
    // entry's own error does not say which server it was in.
    if (!c.ok()) return core::err(c.error() + " at `mcpServers." + name + "`");
    config.servers.insert_or_assign(name, std::move(c).value());
  }
  return config;
}

std::string expand_env(std::string_view text) {
  std::string out;
  std::string_view rest = text;
  for (;;) {
    const auto open = rest.find("${");
    if (open == std::string_view::npos) {
      out += rest;
      return out;
    }
    out += rest.substr(0, open);
    // The first "}" closes the name, so there is no nesting: in "${${A}}" the name is "${A" and
    // the last "}" is copied as plain text.
    const auto close = rest.find('}', open + 2);
    if (close == std::string_view::npos) {
      out += rest.substr(open);
      return out;
    }
    // For "a${X}b", open is 1 and close is 4, so the name is the one character at 3 and the scan
    // resumes at 5 with "b".
    const std::string name(rest.substr(open + 2, close - open - 2));
    // A name holding NUL can name no variable.
    if (name.find('\0') == std::string::npos) {
      if (const char* value = std::getenv(name.c_str());
          value != nullptr && core::is_valid_utf8(value)) {
        out += value;
      }
    }
    rest = rest.substr(close + 1);
  }
}

// ---- JSON-RPC records ------------------------------------------------------------

namespace {

// A text of printable ASCII with nothing to escape (a method name) as it
// stands; anything else through the writer.
void append_json_string(std::string& out, const std::string& s) {
  // Bytes of 0x80 and above fail this test whether char is signed (they are negative) or unsigned
  // (they exceed 0x7f), so non-ASCII text takes the writer's path.
  const bool plain = std::all_of(
      s.begin(), s.end(), [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; });
  if (!plain) return core::append_compact(out, core::Json(s));
  out += '"';
  out += s;
  out += '"';
}

}  // namespace

std::string to_wire(const McpRequest& r) {
  // The record's fields in order, written straight: no ordered copy of the
  // parameters on every call.
  std::string out;
  out.reserve(128);  // a usual call whole, and the line feed the transport adds
  out += "{\"jsonrpc\":";
  append_json_string(out, r.jsonrpc);
  // The id is left out by the method's prefix alone; whatever r.id holds is ignored for a
  // notification.
  if (!r.is_notification()) {
    out += ",\"id\":";
    out += std::to_string(r.id);
  }
  out += ",\"method\":";
  append_json_string(out, r.method);
  if (r.params) {
    out += ",\"params\":";
    core::append_compact(out, *r.params);
  }
  out += '}';
  return out;
}

core::Result<McpResponse> read_response(const JsonValue& v) {
  QK_ASSIGN_OR_RETURN(auto f, RecordFields::read(v, "struct McpResponse", kResponseFields));
  McpResponse r;
  QK_RETURN_IF_ERROR(core::read_field(f, "jsonrpc", r.jsonrpc, core::read_string));
  QK_RETURN_IF_ERROR(core::read_field(f, "id", r.id, read_i32));
  QK_RETURN_IF_ERROR(core::read_optional_field(f, "result", r.result, read_any));
  QK_RETURN_IF_ERROR(core::read_optional_field(f, "error", r.error, read_error));
  return r;
}

core::Result<McpResponse> parse_response(std::string_view text) {
  QK_ASSIGN_OR_RETURN(auto v, core::parse_json(text));
  return read_response(v);
}

McpResponse synthetic_reply(const McpRequest& r) {
  McpResponse s;
  s.jsonrpc = "2.0";
  s.id = r.id;
  // An empty object rather than no result, so that has_result() is true and callers see a
  // successful reply.
  s.result = core::Json::object();
  return s;
}

core::OrderedJson to_json(const McpResponse& r) {
  core::OrderedJson j = core::OrderedJson::object();
  j["jsonrpc"] = r.jsonrpc;
  j["id"] = r.id;
  if (r.result) j["result"] = core::ordered(*r.result);
  if (r.error) {
    core::OrderedJson e = core::OrderedJson::object();
    e["code"] = r.error->code;
    e["message"] = r.error->message;
    j["error"] = std::move(e);
  }
  return j;
}

// ---- stdio replies -------------------------------------------------------------------

void LineReader::feed(std::string_view bytes) {
  // Compact now and then so the buffer does not grow with the stream.
  if (start_ > 0 && start_ >= buffer_.size() / 2) {
    // Waiting until about half the buffer is read means each erase moves roughly no more bytes
    // than it drops. scanned_ counts from start_, so it stays right when both shift.
    buffer_.erase(0, start_);
    start_ = 0;
  }
  buffer_.append(bytes);
}

LineReader::Got LineReader::next(std::string& line) {
  std::string_view view;
  const Got got = next(view);
  if (got == Got::kLine) line.assign(view);
  return got;
}

LineReader::Got LineReader::next(std::string_view& line) {
  for (;;) {
    // Starts past the bytes already searched, so a long line arriving in many pieces is not
    // searched from its beginning on every call.
    const auto nl = buffer_.find('\n', start_ + scanned_);
    if (nl == std::string::npos) {
      scanned_ = buffer_.size() - start_;
      if (skipping_) {
        // Nothing of an overlong line is kept.
        buffer_.clear();
        start_ = scanned_ = 0;
        return Got::kNothing;
      }
      // Reports without waiting for the line feed, which bounds the memory a line can take. With a
      // limit of 8, 9 bytes without a line feed are overlong now; 8 bytes wait, and a line feed
      // next makes the length 9, caught by the check further down.
      if (scanned_ > max_line_) {
        skipping_ = true;
        buffer_.clear();
        start_ = scanned_ = 0;
        return Got::kOverlong;
      }
      return Got::kNothing;
    }
    const std::size_t len = nl + 1 - start_;
    const std::size_t begin = start_;
    start_ = nl + 1;
    scanned_ = 0;
    // This line feed ends a line already reported as overlong, so its tail is dropped silently and
    // the loop goes on to the following line.
    if (skipping_) {
      skipping_ = false;
      continue;
    }
    // The length includes the line feed. skipping_ stays false because start_ is already past the
    // whole line.
    if (len > max_line_) return Got::kOverlong;
    line = std::string_view(buffer_).substr(begin, len);
    return Got::kLine;
  }
}

// Returns all unread bytes, complete lines included, so next() should be drained first. While
// skipping, the bytes belong to a line already reported, and the result is empty. The reader is
// then ready for a new stream.
std::string LineReader::take_rest() {
  std::string rest = skipping_ ? std::string() : buffer_.substr(start_);
  buffer_.clear();
  start_ = scanned_ = 0;
  skipping_ = false;
  return rest;
}

StdioLine classify_stdio_line(std::string_view line, std::int32_t pending_id, bool result_as_tape) {
  // The fast reader checks UTF-8 as it goes: a line it accepts is valid.
  if (auto plain = classify_plain_line(line, pending_id, result_as_tape)) return std::move(*plain);
  StdioLine out;
  // Comes before parsing because the parse errors below quote the line, which must therefore be
  // valid text.
  if (!core::is_valid_utf8(line)) {
    out.kind = StdioLine::Kind::kError;
    out.error = "Failed to read from stdout: stream did not contain valid UTF-8";
    return out;
  }
  auto parsed = core::parse_json(line);
  if (parsed.ok()) {
    const JsonValue& v = parsed.value();
    if (v.is_object() && !is_reply_object(v)) return out;  // server notification or request
    if (v.is_object()) {
      const JsonValue* id = v.find("id");
      // The same late-reply test as in the fast reader, needed again for lines that one declined,
      // such as a late reply carrying an error.
      if (id != nullptr && id->kind() == JsonValue::Kind::kUint &&
          id->as_uint() < static_cast<std::uint64_t>(std::max(pending_id, 0))) {
        return out;  // the late reply of an exchange that already gave up
      }
    }
    // Values that are not objects come here as well: a list may be a record in list form, and
    // anything else gets its type error from this reader.
    auto r = read_response(v);
    if (r.ok()) {
      out.kind = StdioLine::Kind::kReply;
      out.reply = std::move(r).value();
      return out;
    }
    out.kind = StdioLine::Kind::kError;
    out.error = "Failed to parse response: " + r.error() + " | Line: " + std::string(line);
    return out;
  }
  out.kind = StdioLine::Kind::kError;
  out.error = "Failed to parse response: " + parsed.error() + " | Line: " + std::string(line);
  return out;
}

// ---- server-sent events -----------------------------------------------------------------

std::optional<std::string> SseScanner::end_event() {
  // Blank lines in a row, or events without data, end here with nothing to test.
  if (data_.empty()) return std::nullopt;
  auto v = core::parse_json(data_);
  if (v.ok() && is_reply_object(v.value())) return std::move(data_);
  // An event that is not a reply, such as a notification or text that is not JSON, is forgotten so
  // that its data does not run into the next event.
  data_.clear();
  return std::nullopt;
}

std::optional<std::string> SseScanner::line(std::string_view l) {
  if (l.starts_with("data:")) {
    l.remove_prefix(5);
    // Only one space belongs to the field syntax; further spaces are data.
    if (l.starts_with(' ')) l.remove_prefix(1);
    // Several data lines form one text: "data: {" and then "data: }" give "{", a line feed and
    // "}", which parses as one object.
    if (!data_.empty()) data_ += '\n';
    data_ += l;
    return std::nullopt;
  }
  if (core::is_blank(l)) return end_event();
  return std::nullopt;  // event name, id, retry, comment
}

std::optional<std::string> SseScanner::feed(std::string_view bytes) {
  for (;;) {
    const auto nl = bytes.find('\n');
    if (nl == std::string_view::npos) {
      // Kept until a later feed brings the line feed, or finish() takes it as the last line.
      partial_ += bytes;
      return std::nullopt;
    }
    std::string_view piece = bytes.substr(0, nl);
    bytes.remove_prefix(nl + 1);
    std::optional<std::string> hit;
    // A line wholly inside this chunk is handled as a view, without a copy.
    if (partial_.empty()) {
      if (piece.ends_with('\r')) piece.remove_suffix(1);
      hit = line(piece);
    } else {
      partial_ += piece;
      std::string whole = std::move(partial_);
      partial_.clear();
      std::string_view w = whole;
      // The carriage return is removed only after joining, since it may have ended the previous
      // chunk with its line feed opening this one.
      if (w.ends_with('\r')) w.remove_suffix(1);
      hit = line(w);
    }
    // Stops at the first reply; the rest of `bytes` is neither scanned nor kept.
    if (hit) return hit;
  }
}

std::optional<std::string> SseScanner::finish() {
  if (!partial_.empty()) {
    std::string last = std::move(partial_);
    partial_.clear();
    // A final data line only adds to data_, and end_event() below then tests it; a blank last
    // piece closes the event right here.
    if (auto hit = line(last)) return hit;
  }
  return end_event();
}

std::optional<std::string> extract_sse_json(std::string_view body) {
  SseScanner s;
  // finish() is needed for a body whose last event has no blank line after it.
  if (auto hit = s.feed(body)) return hit;
  return s.finish();
}

}  // namespace mcp_multi
