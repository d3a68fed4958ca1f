/*
 * Runs the reads and writes on the runs, audit and notes tables, and builds the JSON line for a
 * row that could not be stored. Each table operation wraps its whole work, from open() to the last
 * statement, in a lambda handed to on_sound_store, which may run it a second time after damage.
 * Lists are copied into plain records before the lambda's connection closes, so results depend on
 * no open statement. The two unstored functions open no connection and so still work when the
 * store does not.
 */
#include <time.h>

#include <chrono>

#include "db/db.h"
#include "db/internal/repair.h"

namespace db {
namespace {

// SQLite's datetime('now'): UTC, "YYYY-MM-DD HH:MM:SS".
std::string utc_now() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm t{};
  // gmtime_r fills the local `t`; plain gmtime would share one buffer between threads. The text is
  // 19 characters, well inside `buf`, and strftime's count leaves out the final NUL.
  gmtime_r(&now, &t);
  char buf[32];
  const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &t);
  return std::string(buf, n);
}

// Sets the two leading keys; the callers add the column keys after them, and OrderedJson keeps
// that order in the line.
core::OrderedJson unstored(std::string_view table, std::string_view error) {
  core::OrderedJson j = core::OrderedJson::object();
  j["unstored"] = table;
  j["error"] = error;
  return j;
}

// Column numbers follow the SELECT list in list_runs, so the two must change together. A NULL or
// wrongly typed column returns its error here, which makes collect drop the whole list.
core::Result<RunRecord> run_row(const Statement& s) {
  RunRecord r;
  QK_ASSIGN_OR_RETURN(r.id, s.integer(0));
  QK_ASSIGN_OR_RETURN(r.prompt, s.text(1));
  QK_ASSIGN_OR_RETURN(r.response, s.text(2));
  QK_ASSIGN_OR_RETURN(r.steps_json, s.text(3));
  QK_ASSIGN_OR_RETURN(r.created_at, s.text(4));
  QK_ASSIGN_OR_RETURN(r.provider, s.text(5));
  QK_ASSIGN_OR_RETURN(r.model, s.text(6));
  return r;
}

// Follows the SELECT list in get_audit_log, which leaves out the id, so column 0 is the timestamp.
// Only `server` may be NULL.
core::Result<AuditEntry> audit_row(const Statement& s) {
  AuditEntry e;
  QK_ASSIGN_OR_RETURN(e.timestamp, s.text(0));
  QK_ASSIGN_OR_RETURN(e.tool, s.text(1));
  QK_ASSIGN_OR_RETURN(e.args_summary, s.text(2));
  QK_ASSIGN_OR_RETURN(e.decision, s.text(3));
  QK_ASSIGN_OR_RETURN(e.server, s.optional_text(4));
  QK_ASSIGN_OR_RETURN(e.ok, s.boolean(5));
  return e;
}

// An operation that met damage runs once more: the next open has put a fresh
// store with every readable row in place, so what it writes is not lost.
template <class F>
auto on_sound_store(F op) -> decltype(op()) {
  // `op` has to open its connection inside itself: that connection is closed when `op` returns,
  // and check_before_use puts the repair off while this thread still holds one. The second result
  // is returned whatever it is, so there is no endless retry.
  auto r = op();
  if (!r.ok() && internal::damage_pending()) return op();
  return r;
}

}  // namespace

// ---- operations ---------------------------------------------------------------

core::Status append_audit(std::string_view tool, std::string_view args_summary,
                          std::string_view decision, std::optional<std::string_view> server,
                          bool ok) {
  return on_sound_store([&]() -> core::Status {
    QK_ASSIGN_OR_RETURN(auto conn, open());
    // The id and timestamp are not named, so the table fills them in. An absent `server` reaches
    // bind's optional overload and is stored as NULL.
    return conn.execute(
        "INSERT INTO audit_log (tool, args_summary, decision, server, ok) VALUES (?1, ?2, ?3, ?4, "
        "?5)",
        tool, args_summary, decision, server, ok);
  });
}

core::Status save_run(std::string_view prompt, std::string_view response,
                      std::string_view steps_json, std::string_view provider,
                      std::string_view model) {
  return on_sound_store([&]() -> core::Status {
    QK_ASSIGN_OR_RETURN(auto conn, open());
    return conn.execute(
        "INSERT INTO runs (prompt, response, steps_json, provider, model) VALUES (?1, ?2, ?3, ?4, "
        "?5)",
        prompt, response, steps_json, provider, model);
  });
}

std::string unstored_audit_json(std::string_view tool, std::string_view args_summary,
                                std::string_view decision, std::optional<std::string_view> server,
                                bool ok, std::string_view error) {
  core::OrderedJson j = unstored("audit_log", error);
  j["timestamp"] = utc_now();
  j["tool"] = tool;
  j["args_summary"] = args_summary;
  j["decision"] = decision;
  j["server"] = server ? core::OrderedJson(*server) : core::OrderedJson(nullptr);
  j["ok"] = ok;
  return core::dump_compact(j);
}

std::string unstored_run_json(std::string_view prompt, std::string_view response,
                              std::string_view steps_json, std::string_view provider,
                              std::string_view model, std::string_view error) {
  core::OrderedJson j = unstored("runs", error);
  j["prompt"] = prompt;
  j["response"] = response;
  j["steps_json"] = steps_json;
  j["created_at"] = utc_now();
  j["provider"] = provider;
  j["model"] = model;
  return core::dump_compact(j);
}

core::Result<std::vector<RunRecord>> list_runs(std::int64_t limit) {
  return on_sound_store([&]() -> core::Result<std::vector<RunRecord>> {
    QK_ASSIGN_OR_RETURN(auto conn, open());
    QK_ASSIGN_OR_RETURN(auto stmt,
                        conn.prepare("SELECT id, prompt, response, steps_json, created_at, "
                                     "provider, model\nFROM runs ORDER BY id DESC LIMIT ?1"));
    // SQLite itself reads a negative LIMIT as no limit, so no special case is needed. With ids 7,
    // 8 and 9, a limit of 2 gives 9, then 8.
    QK_RETURN_IF_ERROR(stmt.bind(1, limit));
    return stmt.collect(run_row);
  });
}

core::Status delete_run(std::int64_t id) {
  return on_sound_store([&]() -> core::Status {
    QK_ASSIGN_OR_RETURN(auto conn, open());
    return conn.execute("DELETE FROM runs WHERE id = ?1", id);
  });
}

core::Result<std::vector<AuditEntry>> get_audit_log(std::int64_t limit) {
  return on_sound_store([&]() -> core::Result<std::vector<AuditEntry>> {
    QK_ASSIGN_OR_RETURN(auto conn, open());
    QK_ASSIGN_OR_RETURN(auto stmt,
                        conn.prepare("SELECT timestamp, tool, args_summary, decision, server, "
                                     "ok\nFROM audit_log ORDER BY id DESC LIMIT ?1"));
    QK_RETURN_IF_ERROR(stmt.bind(1, limit));
    return stmt.collect(audit_row);
  });
}

// ---- quick notes ----------------------------------------------------------------

core::Status add_note(std::string_view note) {
  return on_sound_store([&]() -> core::Status {
    QK_ASSIGN_OR_RETURN(auto conn, open());
    return conn.execute("INSERT INTO notes (content) VALUES (?1)", note);
  });
}

core::Result<std::vector<std::string>> get_notes() {
  return on_sound_store([&]() -> core::Result<std::vector<std::string>> {
    QK_ASSIGN_OR_RETURN(auto conn, open());
    QK_ASSIGN_OR_RETURN(auto stmt, conn.prepare("SELECT content FROM notes ORDER BY id ASC"));
    // A single unreadable content value fails the whole call instead of being skipped.
    return stmt.collect([](const Statement& s) { return s.text(0); });
  });
}

core::Status clear_notes() {
  return on_sound_store([&]() -> core::Status {
    QK_ASSIGN_OR_RETURN(auto conn, open());
    // Afterwards migrate_quick_notes counts zero rows again and would import.
    return conn.execute("DELETE FROM notes");
  });
}

core::Status migrate_quick_notes(const std::vector<std::string>& notes) {
  return on_sound_store([&]() -> core::Status {
    QK_ASSIGN_OR_RETURN(auto conn, open());
    std::int64_t count = 0;
    {
      // The inner block finalizes this SELECT before the inserts start; a statement left on its
      // row would keep its read lock on the file.
      QK_ASSIGN_OR_RETURN(auto stmt, conn.prepare("SELECT COUNT(*) FROM notes"));
      QK_ASSIGN_OR_RETURN(const bool has_row, stmt.step());
      if (!has_row) return core::err("Query returned no rows");
      QK_ASSIGN_OR_RETURN(count, stmt.integer(0));
    }
    // One existing note is enough to skip the import: with 1 row stored and 3 notes given, none is
    // added.
    if (count != 0) return {};
    for (const auto& note : notes) {
      QK_RETURN_IF_ERROR(conn.execute("INSERT INTO notes (content) VALUES (?1)", note));
    }
    return {};
  });
}

}  // namespace db
