/*
 * Small helpers that the provider code shares for reading loosely shaped JSON and for preparing
 * requests. Lookups check the type before they read, so a wrong shape gives a null pointer or an
 * error value. named_tools builds on tools_array and string_member, and copies what it finds.
 */
#include "llm/internal/wire.h"

namespace llm::internal {

core::Result<const core::Json*> tools_array(const core::Json& tools) {
  if (!tools.is_object()) return core::err("Invalid tools format");
  auto it = tools.find("tools");
  if (it == tools.end() || !it->is_array()) return core::err("Invalid tools format");
  // Points into the caller's value, so it is valid only while that value lives unchanged.
  return &*it;
}

core::Result<std::vector<NamedTool>> named_tools(const core::Json& tools) {
  QK_ASSIGN_OR_RETURN(const core::Json* list, tools_array(tools));
  std::vector<NamedTool> named;
  for (const core::Json& tool : *list) {
    const std::string* name = string_member(tool, "name");
    // A tool without a string name is skipped, not treated as an error; [{"name":"a"},{}] yields
    // one entry.
    if (name == nullptr) continue;
    const std::string* description = string_member(tool, "description");
    auto schema = tool.find("inputSchema");
    named.push_back({*name, description ? *description : std::string(),
                     schema != tool.end() ? *schema : core::Json(nullptr)});
  }
  return named;
}

void authorize(http::Request& request, AuthHeader auth, const std::string& key) {
  switch (auth) {
    case AuthHeader::kNone:
      break;
    case AuthHeader::kBearer:
      request.bearer(key);
      break;
    case AuthHeader::kAnthropic:
      // The API expects a version header beside the key, so both are set together.
      request.header("x-api-key", key).header("anthropic-version", "2023-06-01");
      break;
  }
}

core::Result<core::Json> parse_body(std::string_view body) {
  auto v = core::parse_json(body);
  if (!v.ok()) return std::move(v).take_error();
  return v->to_json();
}

std::string strip_trailing_slashes(std::string_view url) {
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  return std::string(url);
}

const std::string* string_member(const core::Json& j, std::string_view key) {
  if (!j.is_object()) return nullptr;
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return nullptr;
  // Borrowed from the JSON value, which must outlive the pointer.
  return it->get_ptr<const std::string*>();
}

}  // namespace llm::internal
