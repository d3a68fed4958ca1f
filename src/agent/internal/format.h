// Turning tool output into the text the model reads, and the short
// arguments summary of audit rows. Pure; any thread. Not for other modules;
// kept free of the engine's headers so the fuzz build takes it alone.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace agent::internal {

// A Markdown card for a few well-known tools ("**App Opened**\n\n…"), a
// titled block "**TOOL NAME**\n\n{output}" for every other name. Never
// fails; the output is never shortened.
std::string format_tool_response(std::string_view tool, std::string_view output);

// The `text` members that are texts, in order, of an MCP content array.
std::vector<std::string> content_texts(const core::Json& content);

// The arguments as compact JSON, cut to 200 characters plus "…".
std::string summarize_args(const core::Json& args);

}  // namespace agent::internal
