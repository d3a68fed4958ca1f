#include "llm/internal/wire.h"

namespace llm::internal {

core::Result<const core::Json*> tools_array(const core::Json& tools) {
  if (!tools.is_object()) return core::err("Invalid tools format");
  auto it = tools.find("tools");
  if (it == tools.end() || !it->is_array()) return core::err("Invalid tools format");
  return &*it;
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
  return it->get_ptr<const std::string*>();
}

}  // namespace llm::internal
