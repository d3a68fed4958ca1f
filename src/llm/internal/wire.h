// Helpers shared by the provider clients and checks. Not for other modules.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "http/client.h"
#include "llm/internal/provider_specs.h"
#include "llm/llm.h"

namespace llm::internal {

// The "tools" array of a tools value, or "Invalid tools format".
core::Result<const core::Json*> tools_array(const core::Json& tools);

// One listed tool as the Anthropic and Ollama clients send it.
struct NamedTool {
  std::string name;
  std::string description;  // "" when the definition has none
  core::Json input_schema;  // null when the definition has none
};
// The tools of a tools value that carry a string name, in order; errors as
// tools_array.
core::Result<std::vector<NamedTool>> named_tools(const core::Json& tools);

// Puts the key into the header `auth` names (nothing for AuthHeader::kNone).
void authorize(http::Request& request, AuthHeader auth, const std::string& key);

// A reply body read as generic JSON; the error is the reader's text.
core::Result<core::Json> parse_body(std::string_view body);

// `url` without any "/" at its end.
std::string strip_trailing_slashes(std::string_view url);

// The member `key` of `j` when `j` is an object holding a string there.
const std::string* string_member(const core::Json& j, std::string_view key);

}  // namespace llm::internal
