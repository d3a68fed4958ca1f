// The table of named commands the page invokes, and how their arguments,
// results and errors travel. invoke() is called on the main thread; inline
// bodies run there during the call, task bodies as coroutines on the runtime.
// Every invocation the table knows is answered exactly once.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/event_sink.h"
#include "core/json.h"
#include "core/result.h"

namespace shell {

namespace asio = boost::asio;
using core::OrderedJson;

// A command's answer: its result as JSON, or the error text for the page.
using Answer = core::Result<OrderedJson>;
// Receives the answer; called exactly once, from any thread.
using Reply = std::function<void(Answer)>;

// The page's arguments of one invocation. Each reader's error names the
// command and the key, adds the reader's complaint for a refused value and
// never quotes the value.
class Args {
 public:
  Args(std::string command, core::JsonValue args);

  core::Result<std::string> text(std::string_view key) const;
  // Absent or null: no value.
  core::Result<std::optional<std::string>> optional_text(std::string_view key) const;
  // A JSON integer in the signed 64-bit range; a fraction is refused.
  core::Result<std::int64_t> integer(std::string_view key) const;
  core::Result<std::optional<std::int64_t>> optional_integer(std::string_view key) const;
  core::Result<bool> boolean(std::string_view key) const;
  core::Result<std::optional<bool>> optional_boolean(std::string_view key) const;
  core::Result<std::vector<std::string>> texts(std::string_view key) const;
  // Any value, passed on unchanged (null included); only absence is refused.
  core::Result<core::Json> any(std::string_view key) const;
  // A record read by `reader` (a function JsonValue -> Result<T>).
  template <class Reader>
  auto record(std::string_view key, Reader reader) const -> decltype(reader(core::JsonValue())) {
    auto v = required(key);
    if (!v.ok()) return std::move(v).take_error();
    auto r = reader(*v.value());
    if (!r.ok()) return refused(key, r.error());
    return r;
  }

  const std::string& command() const { return command_; }

 private:
  core::Result<const core::JsonValue*> required(std::string_view key) const;
  const core::JsonValue* find(std::string_view key) const;
  // As record(), with absence and null read as "not given".
  template <class T, class Reader>
  core::Result<std::optional<T>> optional_record(std::string_view key, Reader reader) const {
    const core::JsonValue* v = find(key);
    if (v == nullptr || v->is_null()) return std::optional<T>();
    auto r = reader(*v);
    if (!r.ok()) return refused(key, r.error());
    return std::optional<T>(std::move(r).value());
  }
  core::Error refused(std::string_view key, std::string_view complaint) const;

  std::string command_;
  core::JsonValue args_;
};

// What a body receives: the page's arguments and, from the shell, the label
// of the calling window (the session key).
struct Call {
  Args args;
  std::string window;
};

// Where a body runs: on the main thread during the call, or on the runtime.
enum class Runs { kInline, kTask };

using InlineBody = std::function<Answer(const Call&)>;
using TaskBody = std::function<asio::awaitable<Answer>(Call)>;

class CommandTable {
 public:
  explicit CommandTable(asio::any_io_executor runtime) : runtime_(std::move(runtime)) {}

  void add_inline(std::string name, InlineBody body);
  void add_task(std::string name, TaskBody body);
  bool has(std::string_view name) const;
  // How `name` was registered; none when it was not.
  std::optional<Runs> runs(std::string_view name) const;
  std::vector<std::string> names() const;

  // Looks `command` up (exact, case-sensitive) and runs it. Unknown names are
  // answered with "command {name} not found". Bodies that throw are answered
  // with an error and reported to the fault handler.
  void invoke(const std::string& command, core::JsonValue args, std::string window, Reply reply);

 private:
  struct Entry {
    InlineBody inline_body;
    TaskBody task_body;
  };
  asio::any_io_executor runtime_;
  std::map<std::string, Entry, std::less<>> commands_;
};

// ---- result serialisation ---------------------------------------------------

inline OrderedJson to_answer_json(const OrderedJson& j) { return j; }
inline OrderedJson to_answer_json(const core::Json& j) { return core::ordered(j); }
inline OrderedJson to_answer_json(const std::string& s) { return s; }
inline OrderedJson to_answer_json(bool b) { return b; }
inline OrderedJson to_answer_json(const std::vector<std::string>& v) { return v; }
// Records: found by argument-dependent lookup of `to_json(const T&)`.
template <class T>
requires requires(const T& t) {
  { to_json(t) } -> std::convertible_to<OrderedJson>;
}
OrderedJson to_answer_json(const T& t) { return to_json(t); }
template <class T>
OrderedJson to_answer_json(const std::vector<T>& v) {
  OrderedJson a = OrderedJson::array();
  for (const auto& e : v) a.push_back(to_answer_json(e));
  return a;
}

// A body's Result as an Answer: its value serialised, void as null, errors unchanged.
template <class T>
Answer answer(core::Result<T> r) {
  if (!r.ok()) return std::move(r).take_error();
  return to_answer_json(r.value());
}
inline Answer answer(core::Status s) {
  if (!s.ok()) return std::move(s).take_error();
  return OrderedJson(nullptr);
}

}  // namespace shell
