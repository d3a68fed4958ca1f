// The local store quillark.db in app_folder: its schema (the trigger store's
// table included), connections, the records that leave it as JSON, and the
// run, audit and note operations. Any thread; every operation opens its own connection, and a
// connection (with its statements) stays on the thread that opened it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace db {

// ---- connections and statements ---------------------------------------------

template <class R>
struct RowOf;
template <class T>
struct RowOf<core::Result<T>> {
  using type = T;
};

// One prepared statement. Must not outlive the Connection that prepared it.
// Errors are SQLite's own texts (e.g. "database is locked") or, for column
// reads, "invalid column type {found} at index {i}, expected {what}".
class Statement {
 public:
  Statement(Statement&&) noexcept = default;
  Statement& operator=(Statement&&) noexcept = default;

  // Numbered parameters (?1 is index 1). Texts are bound with their byte
  // length, so an embedded NUL is kept.
  core::Status bind(int index, std::int64_t value);
  core::Status bind(int index, int value) { return bind(index, std::int64_t{value}); }
  core::Status bind(int index, bool value) { return bind(index, std::int64_t{value ? 1 : 0}); }
  core::Status bind(int index, std::string_view value);
  core::Status bind(int index, const std::string& value) {
    return bind(index, std::string_view(value));
  }
  core::Status bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  core::Status bind(int index, std::nullptr_t);
  template <class T>
  core::Status bind(int index, const std::optional<T>& value) {
    if (!value) return bind(index, nullptr);
    return bind(index, *value);
  }
  // Binds the values to ?1, ?2, ... in order.
  template <class... P>
  core::Status bind_all(const P&... values) {
    int index = 0;
    core::Status status;
    ((status.ok() ? (void)(status = bind(++index, values)) : (void)0), ...);
    return status;
  }

  // Runs to the next row: true when one is ready to read, false at the end.
  core::Result<bool> step();
  // Steps until the statement is done (for statements without rows).
  core::Status run();

  // Columns of the current row (index 0 is the first). The plain readers
  // refuse NULL; booleans are integers, true for anything but 0.
  core::Result<std::string> text(int column) const;
  core::Result<std::optional<std::string>> optional_text(int column) const;
  core::Result<std::int64_t> integer(int column) const;
  core::Result<std::optional<std::int64_t>> optional_integer(int column) const;
  core::Result<bool> boolean(int column) const;

  // Every remaining row through `reader` (Statement& -> Result<T>). The first
  // step or conversion error ends the read: no partial list.
  template <class Reader,
            class Row = typename RowOf<std::invoke_result_t<Reader, Statement&>>::type>
  core::Result<std::vector<Row>> collect(Reader reader);

 private:
  friend class Connection;
  struct Finalizer {
    void operator()(sqlite3_stmt* s) const;
  };
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  core::Error last_error() const;
  core::Error column_type_error(int column, std::string_view expected) const;

  sqlite3* db_ = nullptr;  // owned by the Connection
  std::unique_ptr<sqlite3_stmt, Finalizer> stmt_;
};

namespace internal {
struct BusyWait;
class StoreUse;
}  // namespace internal

// One open connection to quillark.db, closed when destroyed. Opened without
// SQLite's per-connection mutex: never share it between threads.
class Connection {
 public:
  Connection(Connection&&) noexcept = default;
  Connection& operator=(Connection&&) noexcept = default;

  // Prepares exactly one statement; text after it (other than white space
  // and comments) is refused with "Multiple statements provided".
  core::Result<Statement> prepare(std::string_view sql);
  // Prepares, binds the values to ?1, ?2, ... and runs one statement that
  // returns no rows.
  template <class... P>
  core::Status execute(std::string_view sql, const P&... values) {
    QK_ASSIGN_OR_RETURN(auto stmt, prepare(sql));
    QK_RETURN_IF_ERROR(stmt.bind_all(values...));
    return stmt.run();
  }
  // Rows changed by the last INSERT, UPDATE or DELETE.
  std::int64_t changes() const;

 private:
  friend core::Result<Connection> open_at(const std::filesystem::path& file);
  struct Closer {
    void operator()(sqlite3* db) const;
  };
  explicit Connection(sqlite3* db);
  friend core::Result<Connection> open();
  std::shared_ptr<internal::StoreUse> use_;  // the store's only; ends after db_ closes
  std::unique_ptr<sqlite3, Closer> db_;
  std::shared_ptr<internal::BusyWait> wait_;  // this connection's wait for a lock
};

// app_folder + "quillark.db"; nullopt when no home folder is known.
std::optional<std::filesystem::path> store_file();
// store_file() and the journal files SQLite keeps beside it; empty when no
// home folder is known. Creates nothing.
std::vector<std::filesystem::path> store_files();

// Opens store_file() (creating the folder and the file), having checked it
// first: the first open in this process runs SQLite's quick check, and so
// does the next open after a statement met "malformed" or "not a database".
// A damaged file is copied beside it ("quillark.db.damaged-{UTC time}", never
// over an earlier copy) and replaced by a fresh file holding every row
// SQLite could still read (store_damage()). Then it
// sets how long a statement waits for another connection's lock, and runs
// the schema batch. A lock that another connection of this process may hold
// is waited for up to 5,000 ms. A lock that none of them can hold (each is
// closed or waiting too) is another program's: it is waited for as long as
// set_outside_lock_wait allows this thread, and the step meeting it fails
// with kStoreBusy. Errors: "Could not find config directory", "Failed to
// create config directory: {}", "Failed to open database: {}", "Failed to
// initialize schema: {}", kStoreBusy.
core::Result<Connection> open();
// The same for any database file (its folder must exist).
core::Result<Connection> open_at(const std::filesystem::path& file);

inline constexpr std::string_view kStoreBusy =
    "The local store is busy: another program has quillark.db open. Try again.";

// How long statements on the calling thread wait for another program's lock
// (default 5,000 ms). Below that, a thread that must not freeze (the main
// thread) also gives up at once while another program's lock it met lasts:
// after such a failure, each of its later meetings with a lock none of our
// connections holds is a single try, until a statement goes through again.
void set_outside_lock_wait(std::chrono::milliseconds wait);

// A damaged store as this process found it (see open()): the file, the quick
// check's first finding, where its bytes were copied, and how many readable
// rows were moved to the fresh file that took its place.
struct StoreDamage {
  std::filesystem::path file;
  std::string finding;
  core::Result<std::filesystem::path> kept_as = core::err("not copied");
  core::Result<std::int64_t> moved = core::err("not moved");
  bool rows_unread = false;  // some rows could not be read and are only in the copy
};
// The latest damage found by this process, if any.
std::optional<StoreDamage> store_damage();
// One sentence for the user and the log, naming the copy and the first finding.
std::string describe(const StoreDamage& d);
// Where the damage is logged (once, when it is handled).
void set_store_damage_log(std::function<void(std::string_view line)> log);

// ---- records ------------------------------------------------------------------

// One row of `runs`. `steps_json` is the stored text, never parsed here.
struct RunRecord {
  std::int64_t id = 0;
  std::string prompt;
  std::string response;
  std::string steps_json;
  std::string created_at;  // UTC, "YYYY-MM-DD HH:MM:SS"
  std::string provider;
  std::string model;

  bool operator==(const RunRecord&) const = default;
};

// One row of `audit_log`, without its id.
struct AuditEntry {
  std::string timestamp;  // UTC, "YYYY-MM-DD HH:MM:SS"
  std::string tool;
  std::string args_summary;
  std::string decision;  // "auto", "ask-approved", "ask-rejected", "deny", "deny-path"
  std::optional<std::string> server;
  bool ok = false;

  bool operator==(const AuditEntry&) const = default;
};

// JSON forms, keys in field order, every key written:
// RunRecord {id, prompt, response, stepsJson, createdAt, provider, model};
// AuditEntry {timestamp, tool, args_summary, decision, server, ok}.
core::OrderedJson to_json(const RunRecord& r);
core::OrderedJson to_json(const AuditEntry& e);

// ---- operations (each opens and closes its own connection) -----------------

inline constexpr std::int64_t kDefaultRunLimit = 50;
inline constexpr std::int64_t kDefaultAuditLimit = 100;

// Appends one audit row (`server` NULL when absent, `ok` as 1 or 0).
core::Status append_audit(std::string_view tool, std::string_view args_summary,
                          std::string_view decision, std::optional<std::string_view> server,
                          bool ok);
// Appends one run record.
core::Status save_run(std::string_view prompt, std::string_view response,
                      std::string_view steps_json, std::string_view provider,
                      std::string_view model);

// The log's record of a row that could not be stored, as one line of compact
// JSON: "unstored" (the table), "error" (the store's text), then every
// column the row would have held, its time as the column default would
// have set it (UTC now).
std::string unstored_audit_json(std::string_view tool, std::string_view args_summary,
                                std::string_view decision, std::optional<std::string_view> server,
                                bool ok, std::string_view error);
std::string unstored_run_json(std::string_view prompt, std::string_view response,
                              std::string_view steps_json, std::string_view provider,
                              std::string_view model, std::string_view error);

// Newest first; a negative limit means all rows, 0 none.
core::Result<std::vector<RunRecord>> list_runs(std::int64_t limit = kDefaultRunLimit);
// Deleting an id no row has succeeds.
core::Status delete_run(std::int64_t id);
// Newest first; the same limit rules as list_runs.
core::Result<std::vector<AuditEntry>> get_audit_log(std::int64_t limit = kDefaultAuditLimit);

// Quick notes: stored exactly as given (no trimming), listed oldest first.
core::Status add_note(std::string_view note);
core::Result<std::vector<std::string>> get_notes();
core::Status clear_notes();
// Imports `notes` in order only when the table is empty; otherwise stores
// nothing and succeeds. No transaction: a failed insert keeps the earlier ones.
core::Status migrate_quick_notes(const std::vector<std::string>& notes);

// ---- template bodies --------------------------------------------------------

template <class Reader, class Row>
core::Result<std::vector<Row>> Statement::collect(Reader reader) {
  std::vector<Row> rows;
  for (;;) {
    QK_ASSIGN_OR_RETURN(const bool has_row, step());
    if (!has_row) return rows;
    QK_ASSIGN_OR_RETURN(auto row, reader(*this));
    rows.push_back(std::move(row));
  }
}

}  // namespace db
