// The trigger record: one row of the store's `triggers` table, with its
// argument and JSON forms. No SQLite here, so the fuzz build can take the
// record's source alone. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json.h"
#include "core/result.h"

namespace triggers {

// `kind` is "prompt" or "workflow" as the page sends it; `payload` the
// prompt or the workflow's id.
struct Trigger {
  std::string id;
  std::string name;
  std::string kind;
  std::string payload;
  std::optional<std::int64_t> interval_secs;  // seconds; a negative value never fires
  std::optional<std::string> watch_path;
  bool enabled = true;

  bool operator==(const Trigger&) const = default;
};

// Reads a Trigger from a JSON object (or list) argument: `id`, `name`,
// `kind`, `payload` required strings; `intervalSecs` a signed 64-bit
// integer or null/absent; `watchPath` a string or null/absent; `enabled` a
// boolean, true when absent. Errors name "struct Trigger".
core::Result<Trigger> read_trigger(const core::JsonValue& v);

// {id, name, kind, payload, intervalSecs, watchPath, enabled}, keys in field
// order, every key written.
core::OrderedJson to_json(const Trigger& t);

// The "trigger-result" payload of a run of `t` that ended with `outcome`:
// {id, name, ok, text} in that order, text the result or the error.
core::OrderedJson trigger_result(const Trigger& t, const core::Result<std::string>& outcome);

}  // namespace triggers
