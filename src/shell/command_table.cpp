/*
 * Keeps the named commands and runs them for the page. invoke looks a name up, wraps the arguments
 * and window label in a Call, and either runs an inline body before returning or spawns a
 * coroutine on the runtime for a task body; both paths turn an exception into an error answer and
 * finish with reply. Bodies read their arguments through Args, whose readers check presence first
 * and then type, and put the command and key into the error.
 */
#include "shell/command_table.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>

#include "core/runtime.h"

namespace shell {
namespace {

std::string arg_prefix(std::string_view command, std::string_view key) {
  return "command `" + std::string(command) + "`: argument `" + std::string(key) + "`";
}

// The page-facing text for a body that threw; the fault itself is recorded.
Answer thrown_answer(std::string_view command, std::exception_ptr e) {
  core::report_task_fault(e);
  return core::err("command `" + std::string(command) + "` failed unexpectedly");
}

}  // namespace

Args::Args(std::string command, core::JsonValue args)
    : command_(std::move(command)), args_(std::move(args)) {}

const core::JsonValue* Args::find(std::string_view key) const {
  if (!args_.is_object()) return nullptr;
  return args_.find(key);
}

core::Error Args::refused(std::string_view key, std::string_view complaint) const {
  return core::err(arg_prefix(command_, key) + " was refused: " + std::string(complaint));
}

// The returned pointer refers into args_, so it is valid only as long as this Args. A null value
// counts as present; rejecting it is up to the reader.
core::Result<const core::JsonValue*> Args::required(std::string_view key) const {
  if (!args_.is_object()) {
    return core::err("command `" + command_ + "`: the arguments must be a JSON object");
  }
  const core::JsonValue* v = find(key);
  if (v == nullptr) return core::err(arg_prefix(command_, key) + " is missing");
  return v;
}

core::Result<std::string> Args::text(std::string_view key) const {
  return record(key, core::read_string);
}

core::Result<std::optional<std::string>> Args::optional_text(std::string_view key) const {
  const core::JsonValue* v = find(key);
  // When the arguments are not an object, find also gives nullptr, so optional readers report "not
  // given" where required ones fail.
  if (v == nullptr || v->is_null()) return std::optional<std::string>();
  auto r = core::read_string(*v);
  if (!r.ok()) return refused(key, r.error());
  return std::optional<std::string>(std::move(r).value());
}

core::Result<std::int64_t> Args::integer(std::string_view key) const {
  return record(key, core::read_i64);
}

core::Result<std::optional<std::int64_t>> Args::optional_integer(std::string_view key) const {
  return optional_record<std::int64_t>(key, core::read_i64);
}

core::Result<bool> Args::boolean(std::string_view key) const {
  return record(key, core::read_bool);
}

core::Result<std::optional<bool>> Args::optional_boolean(std::string_view key) const {
  return optional_record<bool>(key, core::read_bool);
}

core::Result<std::vector<std::string>> Args::texts(std::string_view key) const {
  return record(key, core::read_string_list);
}

core::Result<core::Json> Args::any(std::string_view key) const {
  auto v = required(key);
  if (!v.ok()) return std::move(v).take_error();
  return v.value()->to_json();
}

void CommandTable::add_inline(std::string name, InlineBody body) {
  // Exactly one of the two bodies is set, and runs() and invoke() tell the kinds apart by testing
  // inline_body. Registering a name again replaces its earlier entry.
  commands_[std::move(name)] = Entry{std::move(body), nullptr};
}

void CommandTable::add_task(std::string name, TaskBody body) {
  commands_[std::move(name)] = Entry{nullptr, std::move(body)};
}

bool CommandTable::has(std::string_view name) const {
  return commands_.find(name) != commands_.end();
}

std::optional<Runs> CommandTable::runs(std::string_view name) const {
  auto it = commands_.find(name);
  if (it == commands_.end()) return std::nullopt;
  return it->second.inline_body ? Runs::kInline : Runs::kTask;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& [name, e] : commands_) out.push_back(name);
  return out;
}

void CommandTable::invoke(const std::string& command, core::JsonValue args, std::string window,
                          Reply reply) {
  auto it = commands_.find(command);
  if (it == commands_.end()) {
    reply(core::err("command " + command + " not found"));
    return;
  }
  Call call{Args(command, std::move(args)), std::move(window)};
  if (it->second.inline_body) {
    // A placeholder that both paths below overwrite. reply is called after the try block, so an
    // exception from reply itself is not caught here and turned into a second answer.
    Answer a = core::err("");
    try {
      a = it->second.inline_body(call);
    } catch (...) {
      a = thrown_answer(command, std::current_exception());
    }
    reply(std::move(a));
    return;
  }
  // Copied, not moved, because the table entry must serve later calls.
  TaskBody body = it->second.task_body;
  // Everything the coroutine needs is a by-value parameter, which its frame keeps across
  // suspension. Captures would live in the temporary lambda object, gone once this statement ends,
  // and a reference to command could dangle.
  core::spawn_detached(
      runtime_,
      [](TaskBody body, Call call, std::string command, Reply reply) -> asio::awaitable<void> {
        Answer a = core::err("");
        try {
          a = co_await body(std::move(call));
        } catch (...) {
          a = thrown_answer(command, std::current_exception());
        }
        reply(std::move(a));
      }(std::move(body), std::move(call), command, std::move(reply)));
}

}  // namespace shell
