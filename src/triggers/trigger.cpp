/*
 * Translates triggers between JSON and the record, and builds the body of the result event.
 * Reading takes the fields through one table of keys and then converts them one by one, stopping
 * at the first error; writing uses the same key names.
 */
#include "triggers/trigger.h"

#include <array>

namespace triggers {
namespace {

// The keys are spelled again in read_trigger and to_json, so a renamed field has to change in all
// three places.
constexpr auto kTriggerFields = std::to_array<core::FieldSpec>({
    {"id", true},
    {"name", true},
    {"kind", true},
    {"payload", true},
    {"intervalSecs", false},
    {"watchPath", false},
    {"enabled", false},
});

}  // namespace

core::Result<Trigger> read_trigger(const core::JsonValue& v) {
  QK_ASSIGN_OR_RETURN(auto f, core::RecordFields::read(v, "struct Trigger", kTriggerFields));
  // Returned only after all seven conversions have succeeded, so the caller gets a complete
  // trigger or an error.
  Trigger t;
  QK_RETURN_IF_ERROR(core::read_field(f, "id", t.id, core::read_string));
  QK_RETURN_IF_ERROR(core::read_field(f, "name", t.name, core::read_string));
  QK_RETURN_IF_ERROR(core::read_field(f, "kind", t.kind, core::read_string));
  QK_RETURN_IF_ERROR(core::read_field(f, "payload", t.payload, core::read_string));
  // Signed throughout: a negative interval is stored, listed back and never
  // fires; anything beyond the signed 64-bit range is refused here.
  QK_RETURN_IF_ERROR(core::read_optional_field(f, "intervalSecs", t.interval_secs, core::read_i64));
  QK_RETURN_IF_ERROR(core::read_optional_field(f, "watchPath", t.watch_path, core::read_string));
  QK_RETURN_IF_ERROR(core::read_field(f, "enabled", t.enabled, core::read_bool));
  return t;
}

core::OrderedJson to_json(const Trigger& t) {
  core::OrderedJson j = core::OrderedJson::object();
  j["id"] = t.id;
  j["name"] = t.name;
  j["kind"] = t.kind;
  j["payload"] = t.payload;
  // An absent value is written as an explicit null, so the key is present either way; an interval
  // of 0 is a value and stays 0.
  j["intervalSecs"] = t.interval_secs ? core::OrderedJson(*t.interval_secs) : nullptr;
  j["watchPath"] = t.watch_path ? core::OrderedJson(*t.watch_path) : nullptr;
  j["enabled"] = t.enabled;
  return j;
}

core::OrderedJson trigger_result(const Trigger& t, const core::Result<std::string>& outcome) {
  core::OrderedJson j = core::OrderedJson::object();
  j["id"] = t.id;
  j["name"] = t.name;
  j["ok"] = outcome.ok();
  // One key carries either the final text or the error text; `ok` tells the listener which it is.
  j["text"] = outcome.ok() ? outcome.value() : outcome.error();
  return j;
}

}  // namespace triggers
