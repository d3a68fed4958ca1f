// The bridge declaration: every command the page may invoke (its argument
// keys and kinds, its result, inline or task), every event the back end may
// emit, the window, app and open operations of window.quillark, and the
// texts of the table's argument refusals. One file, contract/bridge.json,
// read by both builds: compiled in here, imported by the page. Bodies are
// registered against it; the contract test holds the command table, the
// bridge's operations and the event names to it.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "shell/command_table.h"

namespace shell {

struct ArgDecl {
  std::string key;
  std::string kind;  // text, integer, boolean, texts, any or record
  bool optional = false;
};

struct CommandDecl {
  std::string name;
  Runs runs = Runs::kInline;
  std::vector<ArgDecl> args;  // in the order the body reads them
  std::string result;
};

struct EventDecl {
  std::string name;
  std::string payload;
};

// One operation of window.quillark.window, .app or the open message: its
// arguments are positional, in the declared order (kinds: text or number).
struct OperationDecl {
  std::string name;
  std::vector<ArgDecl> args;
  std::string result;
};

struct Contract {
  std::vector<CommandDecl> commands;
  std::vector<EventDecl> events;
  std::vector<OperationDecl> window_operations;
  std::vector<OperationDecl> app_operations;
  std::vector<OperationDecl> open_operations;
  // Text templates by name ("missing", "refused", …) with {command}, {key},
  // {reason}, {type}, {expected} or {wire} to fill in.
  std::map<std::string, std::string, std::less<>> refusals;

  const CommandDecl* command(std::string_view name) const;
};

// Reads a declaration in the file's form. Errors name the entry at fault.
core::Result<Contract> parse_contract(std::string_view text);

// The compiled-in declaration.
core::Result<Contract> bridge_contract();

// One line per difference between `table` and `contract`: a command
// registered but not declared, declared but not registered, or registered
// to run other than declared. Empty when they agree.
std::vector<std::string> contract_mismatches(const CommandTable& table, const Contract& contract);

}  // namespace shell
