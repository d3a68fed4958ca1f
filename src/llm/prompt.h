// The system prompt of every agent run: its template (user file, shipped
// file or built-in text), the filled-in prompt, the tool context, the tools
// value the providers receive and the step summaries.
// Any thread; the file functions block on the file system.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace llm {

// The template shipped inside the program, with its four placeholders.
std::string_view builtin_system_prompt();

// system_prompt.md from the per-application data folder, else from the
// resource folder, else the built-in template; a file that is missing,
// unreadable, not UTF-8 or blank is passed over. Never fails.
std::string load_system_prompt_template();

// Writes a non-blank prompt (untrimmed) to system_prompt.md in the data
// folder; a blank one removes that file. Errors: "Failed to get app data
// dir: {}", "Failed to create app data dir: {}", "Failed to save system
// prompt: {}".
core::Status save_system_prompt(std::string_view prompt);

// Replaces {current_date}, {current_weekday}, {current_time} (local clock)
// and last {tool_context} everywhere in the template.
std::string build_system_prompt(std::string_view tmpl, std::string_view tool_context);

// Per server of the catalogue (server name -> its tools/list result), in
// ascending order: "\nNAME SERVER (n tools):\n" and "- name: description\n".
std::string generate_tool_context(const core::Json& catalog);

// {"tools": [every server's tool definitions, servers in ascending order]}.
core::Json flatten_tools(const core::Json& catalog);

// White space collapsed to single blanks; more than 160 characters are cut
// to 160 plus "…".
std::string summarize(std::string_view text);

}  // namespace llm
