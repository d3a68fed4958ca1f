// The records' JSON forms; no SQLite here.
#include "db/db.h"

namespace db {
namespace {

core::OrderedJson optional_json(const std::optional<std::string>& v) {
  // An absent value becomes JSON null instead of a missing key, so the `server` key is there in
  // both cases.
  if (!v) return nullptr;
  return *v;
}

}  // namespace

core::OrderedJson to_json(const RunRecord& r) {
  core::OrderedJson j = core::OrderedJson::object();
  j["id"] = r.id;
  j["prompt"] = r.prompt;
  j["response"] = r.response;
  // The stored text goes in as one JSON string with its quotes escaped; a reader that wants its
  // contents parses that string separately.
  j["stepsJson"] = r.steps_json;
  j["createdAt"] = r.created_at;
  j["provider"] = r.provider;
  j["model"] = r.model;
  return j;
}

core::OrderedJson to_json(const AuditEntry& e) {
  core::OrderedJson j = core::OrderedJson::object();
  j["timestamp"] = e.timestamp;
  j["tool"] = e.tool;
  j["args_summary"] = e.args_summary;
  j["decision"] = e.decision;
  j["server"] = optional_json(e.server);
  j["ok"] = e.ok;
  return j;
}

}  // namespace db
