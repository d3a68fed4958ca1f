// The records' JSON forms and the Trigger reader; no SQLite here, so the
// fuzz build can take this file alone.
#include <array>

#include "db/db.h"

namespace db {
namespace {

constexpr std::array<core::FieldSpec, 7> kTriggerFields{{
    {"id", true},
    {"name", true},
    {"kind", true},
    {"payload", true},
    {"intervalSecs", false},
    {"watchPath", false},
    {"enabled", false},
}};

core::OrderedJson optional_json(const std::optional<std::string>& v) {
  if (!v) return nullptr;
  return *v;
}

}  // namespace

core::Result<Trigger> read_trigger(const core::JsonValue& v) {
  QK_ASSIGN_OR_RETURN(auto f, core::RecordFields::read(v, "struct Trigger", kTriggerFields));
  Trigger t;
  QK_RETURN_IF_ERROR(core::read_field(f, kTriggerFields, 0, t.id, core::read_string));
  QK_RETURN_IF_ERROR(core::read_field(f, kTriggerFields, 1, t.name, core::read_string));
  QK_RETURN_IF_ERROR(core::read_field(f, kTriggerFields, 2, t.kind, core::read_string));
  QK_RETURN_IF_ERROR(core::read_field(f, kTriggerFields, 3, t.payload, core::read_string));
  // Signed throughout: a negative interval is stored, listed back and never
  // fires; anything beyond the signed 64-bit range is refused here.
  QK_RETURN_IF_ERROR(
      core::read_optional_field(f, kTriggerFields, 4, t.interval_secs, core::read_i64));
  QK_RETURN_IF_ERROR(
      core::read_optional_field(f, kTriggerFields, 5, t.watch_path, core::read_string));
  QK_RETURN_IF_ERROR(core::read_field(f, kTriggerFields, 6, t.enabled, core::read_bool));
  return t;
}

core::OrderedJson to_json(const Trigger& t) {
  core::OrderedJson j = core::OrderedJson::object();
  j["id"] = t.id;
  j["name"] = t.name;
  j["kind"] = t.kind;
  j["payload"] = t.payload;
  j["intervalSecs"] = t.interval_secs ? core::OrderedJson(*t.interval_secs) : nullptr;
  j["watchPath"] = optional_json(t.watch_path);
  j["enabled"] = t.enabled;
  return j;
}

core::OrderedJson to_json(const RunRecord& r) {
  core::OrderedJson j = core::OrderedJson::object();
  j["id"] = r.id;
  j["prompt"] = r.prompt;
  j["response"] = r.response;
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
