// Helpers shared by the provider clients and checks. Not for other modules.
#pragma once

#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace llm::internal {

// The "tools" array of a tools value, or "Invalid tools format".
core::Result<const core::Json*> tools_array(const core::Json& tools);

// A reply body read as generic JSON; the error is the reader's text.
core::Result<core::Json> parse_body(std::string_view body);

// `url` without any "/" at its end.
std::string strip_trailing_slashes(std::string_view url);

// The member `key` of `j` when `j` is an object holding a string there.
const std::string* string_member(const core::Json& j, std::string_view key);

}  // namespace llm::internal
