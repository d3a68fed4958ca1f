/*
 * Turns the JSON declaration of the bridge into a Contract and compares a command table with it.
 * parse_contract checks the outer shape, then sends each command through read_command and read_arg
 * and each operation group through read_operations. The first error at any depth is passed up, so
 * a caller gets a whole Contract or none. contract_mismatches works the other way and gathers
 * every difference. Nothing is cached: bridge_contract parses its text on each call.
 */
#include "shell/contract.h"

#include <algorithm>
#include <array>

#include "core/json.h"

namespace shell {

std::string_view bridge_contract_text();  // generated from contract/bridge.json

namespace {

// Matched against the bare kind, after the "?" and the type name are cut off. Window, app and open
// operations do not use this list; they take text or number.
constexpr std::array<std::string_view, 6> kArgKinds = {"text",  "integer", "boolean",
                                                       "texts", "any",     "record"};

// Splits a kind text into its parts: "record:Trigger?" gives the kind "record" with optional set,
// and the type name is checked nowhere and not kept.
core::Result<ArgDecl> read_arg(const std::string& command, const core::JsonValue::Member& m) {
  const auto refuse = [&](std::string_view why) {
    return core::err("command " + command + ": argument " + m.first + " " + std::string(why));
  };
  if (!m.second.is_string()) return refuse("must name a kind");
  std::string kind = m.second.as_string();
  ArgDecl arg{m.first, "", false};
  // The mark must come off before the cut at the colon, which would otherwise drop it along with
  // the type name in "record:Trigger?".
  if (kind.ends_with('?')) {
    arg.optional = true;
    kind.pop_back();
  }
  // "record:Trigger": the part after the colon names the page's wire type.
  arg.kind = kind.substr(0, kind.find(':'));
  // The error quotes the text with its type name but without the mark: "rec:Trigger?" is refused
  // as unknown kind "rec:Trigger".
  if (std::find(kArgKinds.begin(), kArgKinds.end(), arg.kind) == kArgKinds.end()) {
    return refuse("has an unknown kind " + kind);
  }
  return arg;
}

// A group that is absent gives an empty list, while one that is present but not an object is an
// error.
core::Result<std::vector<OperationDecl>> read_operations(const core::JsonValue& doc,
                                                         std::string_view group) {
  const std::string where(group);
  std::vector<OperationDecl> out;
  const core::JsonValue* ops = doc.find(group);
  if (ops == nullptr) return out;
  if (!ops->is_object()) return core::err(where + " must map operation names to declarations");
  for (const auto& [name, v] : ops->members()) {
    const std::string op = where + "." + name;
    // find is only called on objects; any other value leaves both pointers null, so the test below
    // covers a wrong shape and a missing member alike.
    const core::JsonValue* args = v.is_object() ? v.find("args") : nullptr;
    const core::JsonValue* result = v.is_object() ? v.find("result") : nullptr;
    if (args == nullptr || result == nullptr || !args->is_object() || !result->is_string()) {
      return core::err(op + ": needs args and result");
    }
    OperationDecl decl{name, {}, result->as_string()};
    for (const auto& [key, kind] : args->members()) {
      if (!kind.is_string() || (kind.as_string() != "text" && kind.as_string() != "number")) {
        return core::err(op + ": argument " + key + " must be text or number");
      }
      decl.args.push_back(ArgDecl{key, kind.as_string(), false});
    }
    out.push_back(std::move(decl));
  }
  return out;
}

// Needs all three members, even for a command without arguments, which declares an empty args
// object.
core::Result<CommandDecl> read_command(const core::JsonValue::Member& m) {
  const std::string& name = m.first;
  const core::JsonValue& v = m.second;
  const core::JsonValue* runs = v.is_object() ? v.find("runs") : nullptr;
  const core::JsonValue* args = v.is_object() ? v.find("args") : nullptr;
  const core::JsonValue* result = v.is_object() ? v.find("result") : nullptr;
  if (runs == nullptr || args == nullptr || result == nullptr || !args->is_object() ||
      !result->is_string()) {
    return core::err("command " + name + ": needs runs, args and result");
  }
  CommandDecl decl{name, Runs::kInline, {}, result->as_string()};
  // Just the exact words "task" and "inline" pass. The inline case needs no assignment, as decl
  // starts out with it.
  if (runs->is_string() && runs->as_string() == "task") {
    decl.runs = Runs::kTask;
  } else if (!runs->is_string() || runs->as_string() != "inline") {
    return core::err("command " + name + ": runs must be inline or task");
  }
  for (const auto& a : args->members()) {
    QK_ASSIGN_OR_RETURN(auto arg, read_arg(name, a));
    decl.args.push_back(std::move(arg));
  }
  return decl;
}

}  // namespace

// Linear search; the first entry of that name wins, and an unknown name gives null. The pointer
// leads into commands, so it must not be used after that vector changes or the Contract is gone.
const CommandDecl* Contract::command(std::string_view name) const {
  for (const auto& c : commands) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

// commands and events must be present, while the operation groups and refusals may be left out.
// The object test comes first because the later find calls on doc rely on it.
core::Result<Contract> parse_contract(std::string_view text) {
  QK_ASSIGN_OR_RETURN(auto doc, core::parse_json(text));
  const core::JsonValue* commands = doc.is_object() ? doc.find("commands") : nullptr;
  const core::JsonValue* events = doc.is_object() ? doc.find("events") : nullptr;
  if (commands == nullptr || events == nullptr || !commands->is_object() || !events->is_object()) {
    return core::err("the declaration needs commands and events");
  }
  Contract out;
  for (const auto& m : commands->members()) {
    QK_ASSIGN_OR_RETURN(auto decl, read_command(m));
    out.commands.push_back(std::move(decl));
  }
  for (const auto& [name, payload] : events->members()) {
    if (!payload.is_string()) return core::err("event " + name + ": payload must name a type");
    out.events.push_back(EventDecl{name, payload.as_string()});
  }
  QK_ASSIGN_OR_RETURN(out.window_operations, read_operations(doc, "window"));
  QK_ASSIGN_OR_RETURN(out.app_operations, read_operations(doc, "app"));
  QK_ASSIGN_OR_RETURN(out.open_operations, read_operations(doc, "open"));
  const core::JsonValue* refusals = doc.find("refusals");
  if (refusals != nullptr && !refusals->is_object()) return core::err("refusals must be texts");
  if (refusals != nullptr) {
    for (const auto& [name, text] : refusals->members()) {
      if (!text.is_string()) return core::err("refusal " + name + ": must be a text");
      // emplace keeps the text already stored if the same name comes again.
      out.refusals.emplace(name, text.as_string());
    }
  }
  return out;
}

core::Result<Contract> bridge_contract() { return parse_contract(bridge_contract_text()); }

// Two passes are needed: the first goes through the registered names and finds undeclared ones and
// wrong run modes, the second goes through the declaration and finds commands with no body. A
// command declared as task but added with add_inline gives "name: declared task but registered
// inline".
std::vector<std::string> contract_mismatches(const CommandTable& table, const Contract& contract) {
  const auto word = [](Runs r) { return r == Runs::kTask ? "task" : "inline"; };
  std::vector<std::string> out;
  for (const auto& name : table.names()) {
    const CommandDecl* decl = contract.command(name);
    const auto runs = table.runs(name);
    if (decl == nullptr) {
      out.push_back(name + ": registered but not declared");
    } else if (runs && *runs != decl->runs) {
      out.push_back(name + ": declared " + word(decl->runs) + " but registered " + word(*runs));
    }
  }
  for (const auto& decl : contract.commands) {
    if (!table.has(decl.name)) out.push_back(decl.name + ": declared but not registered");
  }
  return out;
}

}  // namespace shell
