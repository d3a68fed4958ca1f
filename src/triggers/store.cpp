/*
 * Keeps the triggers as rows of one table and supplies the engine with its dependencies. Each
 * operation asks for a connection of its own and returns early with the error if it gets none.
 */
#include "db/db.h"
#include "triggers/triggers.h"

namespace triggers {
namespace {

// Columns are read by position, so the indexes must follow the SELECT in list_triggers. The first
// column that fails to convert ends the row with its error.
core::Result<Trigger> trigger_row(const db::Statement& s) {
  Trigger t;
  QK_ASSIGN_OR_RETURN(t.id, s.text(0));
  QK_ASSIGN_OR_RETURN(t.name, s.text(1));
  QK_ASSIGN_OR_RETURN(t.kind, s.text(2));
  QK_ASSIGN_OR_RETURN(t.payload, s.text(3));
  QK_ASSIGN_OR_RETURN(t.interval_secs, s.optional_integer(4));
  QK_ASSIGN_OR_RETURN(t.watch_path, s.optional_text(5));
  QK_ASSIGN_OR_RETURN(t.enabled, s.boolean(6));
  return t;
}

}  // namespace

core::Result<std::vector<Trigger>> list_triggers() {
  QK_ASSIGN_OR_RETURN(auto conn, db::open());
  QK_ASSIGN_OR_RETURN(auto stmt,
                      conn.prepare("SELECT id, name, kind, payload, interval_secs, watch_path, "
                                   "enabled\nFROM triggers ORDER BY created_at ASC"));
  return stmt.collect(trigger_row);
}

core::Status create_trigger(const Trigger& t) {
  QK_ASSIGN_OR_RETURN(auto conn, db::open());
  // On a clash of unique keys, REPLACE deletes the old row and inserts a new one. Columns not
  // named here, created_at among them, do not keep their old values, which can move the trigger in
  // the listing.
  return conn.execute(
      "INSERT OR REPLACE INTO triggers (id, name, kind, payload, interval_secs, watch_path, "
      "enabled)\n         VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
      t.id, t.name, t.kind, t.payload, t.interval_secs, t.watch_path, t.enabled);
}

core::Status delete_trigger(const std::string& id) {
  QK_ASSIGN_OR_RETURN(auto conn, db::open());
  return conn.execute("DELETE FROM triggers WHERE id = ?1", id);
}

core::Status set_trigger_enabled(const std::string& id, bool enabled) {
  QK_ASSIGN_OR_RETURN(auto conn, db::open());
  return conn.execute("UPDATE triggers SET enabled = ?1 WHERE id = ?2", enabled, id);
}

EngineDeps product_deps(std::function<void(Trigger)> fire) {
  // Filled by position: the store listing, the watcher factory and the firing callback must stay
  // in the member order of EngineDeps.
  return EngineDeps{
      [] { return list_triggers(); },
      [](platform::FileEventHandler h) { return platform::create_file_watcher(std::move(h)); },
      std::move(fire),
  };
}

}  // namespace triggers
