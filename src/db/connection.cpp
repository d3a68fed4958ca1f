#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

#include "db/db.h"
#include "db/internal/repair.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace db {

// Column order and declarations are part of the file format: existing
// tables are never altered, so these texts must not change.
const char* const internal::kSchema = R"sql(
CREATE TABLE IF NOT EXISTS notes (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    content TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS audit_log (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    timestamp TEXT NOT NULL DEFAULT (datetime('now')),
    tool TEXT NOT NULL,
    args_summary TEXT NOT NULL,
    decision TEXT NOT NULL,
    server TEXT,
    ok INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS triggers (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    kind TEXT NOT NULL,
    payload TEXT NOT NULL,
    interval_secs INTEGER,
    watch_path TEXT,
    enabled INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS runs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    prompt TEXT NOT NULL,
    response TEXT NOT NULL,
    steps_json TEXT NOT NULL DEFAULT '[]',
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    provider TEXT NOT NULL DEFAULT '',
    model TEXT NOT NULL DEFAULT ''
);
)sql";

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// This process's own connections hold a lock for a statement's length
// (milliseconds); 5 s leaves them room on a loaded machine.
constexpr milliseconds kOwnLockWait{5'000};
thread_local milliseconds t_outside_wait = kOwnLockWait;
// Set when this thread's last wait ended on another program's lock.
thread_local bool t_gave_up_outside = false;
// Whether the statement this thread is stepping only reads.
thread_local bool t_reading = false;

}  // namespace

namespace {

// The open connections, for telling whose lock a waiting one meets.
std::mutex g_open_mutex;
std::vector<const internal::BusyWait*> g_open;  // guarded by g_open_mutex
// Set when a thread with a short wait gave up on another program's lock, and
// kept until a statement goes through again: the lock is then gone. Until
// then such a thread only tries once (no wait) at each meeting with it. A
// lock that let reads through (a writer's) is gone only once a write goes
// through.
bool g_outside_held = false;           // guarded by g_open_mutex
bool g_outside_blocked_reads = false;  // guarded by g_open_mutex

}  // namespace

// Listed among the open connections for as long as it lives.
struct internal::BusyWait {
  BusyWait() {
    std::lock_guard lock(g_open_mutex);
    g_open.push_back(this);
  }
  ~BusyWait() {
    std::lock_guard lock(g_open_mutex);
    std::erase(g_open, this);
  }
  BusyWait(const BusyWait&) = delete;
  BusyWait& operator=(const BusyWait&) = delete;

  Clock::time_point since{};  // the first busy call of the wait under way; guarded
  Clock::time_point last{};   // the latest busy call, none when not waiting; guarded
};

namespace {

using internal::BusyWait;

// True when a connection of this process other than `self` may hold the
// lock: one that is open and not itself waiting (no busy call lately).
bool own_holder_possible(const BusyWait* self, Clock::time_point now) {
  for (const auto* w : g_open) {
    if (w == self) continue;
    if (w->last == Clock::time_point{} || now - w->last > milliseconds(250)) return true;
  }
  return false;
}

int on_busy(void* context, int count) {
  auto* self = static_cast<BusyWait*>(context);
  const auto now = Clock::now();
  std::unique_lock lock(g_open_mutex);
  if (count == 0) {
    self->since = now;
    t_gave_up_outside = false;
  }
  self->last = now;
  const bool ours = own_holder_possible(self, now);
  const milliseconds limit = ours ? kOwnLockWait : std::min(t_outside_wait, kOwnLockWait);
  const bool remembered = !ours && count == 0 && limit < kOwnLockWait && g_outside_held;
  if (remembered || now - self->since >= limit) {
    if (!ours) {
      t_gave_up_outside = true;
      if (limit < kOwnLockWait && !remembered) {
        g_outside_held = true;
        g_outside_blocked_reads = t_reading;
      }
    }
    self->last = {};
    return 0;
  }
  lock.unlock();
  // SQLite's own steps, then 100 ms at a time.
  static constexpr int kSteps[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
  const int step = count < 12 ? kSteps[count] : 100;
  const auto left = std::chrono::duration_cast<milliseconds>(limit - (now - self->since));
  sqlite3_sleep(static_cast<int>(
      std::max<milliseconds::rep>(1, std::min<milliseconds::rep>(step, left.count()))));
  return 1;
}

// SQLite's text for the failed step, or kStoreBusy when it met another program's lock.
std::string error_text(sqlite3* db) {
  internal::suspect_damage(db);
  if (t_gave_up_outside && (sqlite3_errcode(db) & 0xff) == SQLITE_BUSY) {
    t_gave_up_outside = false;
    return std::string(kStoreBusy);
  }
  return sqlite3_errmsg(db);
}

// A statement went through: another program's lock that blocked it is gone.
void went_through() {
  std::lock_guard lock(g_open_mutex);
  if (g_outside_held && (!t_reading || g_outside_blocked_reads)) g_outside_held = false;
}

std::string_view type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "Integer";
    case SQLITE_FLOAT:
      return "Real";
    case SQLITE_TEXT:
      return "Text";
    case SQLITE_BLOB:
      return "Blob";
    default:
      return "Null";
  }
}

// True when `rest` holds only white space and SQL comments.
bool only_trivia(std::string_view rest) {
  std::size_t i = 0;
  while (i < rest.size()) {
    const char c = rest[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == ';') {
      ++i;
    } else if (rest.substr(i, 2) == "--") {
      const auto end = rest.find('\n', i);
      if (end == std::string_view::npos) return true;
      i = end + 1;
    } else if (rest.substr(i, 2) == "/*") {
      const auto end = rest.find("*/", i + 2);
      if (end == std::string_view::npos) return true;
      i = end + 2;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

// ---- Statement ----------------------------------------------------------------

void Statement::Finalizer::operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }

core::Error Statement::last_error() const { return core::err(error_text(db_)); }

core::Error Statement::column_type_error(int column, std::string_view expected) const {
  const int type = sqlite3_column_type(stmt_.get(), column);
  std::string text =
      "invalid column type " + std::string(type_name(type)) + " at index " + std::to_string(column);
  if (const char* name = sqlite3_column_name(stmt_.get(), column)) {
    text += " (" + std::string(name) + ")";
  }
  return core::err(text + ", expected " + std::string(expected));
}

core::Status Statement::bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(stmt_.get(), index, value) != SQLITE_OK) return last_error();
  return {};
}

core::Status Statement::bind(int index, std::string_view value) {
  // An empty view may carry a null pointer, which SQLite would bind as NULL.
  const char* data = value.data() != nullptr ? value.data() : "";
  if (sqlite3_bind_text64(stmt_.get(), index, data, value.size(), SQLITE_TRANSIENT, SQLITE_UTF8) !=
      SQLITE_OK) {
    return last_error();
  }
  return {};
}

core::Status Statement::bind(int index, std::nullptr_t) {
  if (sqlite3_bind_null(stmt_.get(), index) != SQLITE_OK) return last_error();
  return {};
}

core::Result<bool> Statement::step() {
  t_reading = sqlite3_stmt_readonly(stmt_.get()) != 0;
  const int rc = sqlite3_step(stmt_.get());
  if (rc == SQLITE_ROW || rc == SQLITE_DONE) went_through();
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return last_error();
}

core::Status Statement::run() {
  for (;;) {
    QK_ASSIGN_OR_RETURN(const bool has_row, step());
    if (!has_row) return {};
  }
}

core::Result<std::string> Statement::text(int column) const {
  if (sqlite3_column_type(stmt_.get(), column) != SQLITE_TEXT) {
    return column_type_error(column, "text");
  }
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_.get(), column));
  const int size = sqlite3_column_bytes(stmt_.get(), column);
  if (data == nullptr) {
    if (sqlite3_errcode(db_) == SQLITE_NOMEM) return last_error();
    return std::string();
  }
  return std::string(data, static_cast<std::size_t>(size));
}

core::Result<std::optional<std::string>> Statement::optional_text(int column) const {
  if (sqlite3_column_type(stmt_.get(), column) == SQLITE_NULL) return std::optional<std::string>();
  QK_ASSIGN_OR_RETURN(auto t, text(column));
  return std::optional<std::string>(std::move(t));
}

core::Result<std::int64_t> Statement::integer(int column) const {
  if (sqlite3_column_type(stmt_.get(), column) != SQLITE_INTEGER) {
    return column_type_error(column, "integer");
  }
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_.get(), column));
}

core::Result<std::optional<std::int64_t>> Statement::optional_integer(int column) const {
  if (sqlite3_column_type(stmt_.get(), column) == SQLITE_NULL) {
    return std::optional<std::int64_t>();
  }
  QK_ASSIGN_OR_RETURN(const auto i, integer(column));
  return std::optional<std::int64_t>(i);
}

core::Result<bool> Statement::boolean(int column) const {
  if (sqlite3_column_type(stmt_.get(), column) != SQLITE_INTEGER) {
    return column_type_error(column, "integer");
  }
  return sqlite3_column_int64(stmt_.get(), column) != 0;
}

// ---- Connection ---------------------------------------------------------------

void Connection::Closer::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

Connection::Connection(sqlite3* db) : db_(db), wait_(std::make_shared<BusyWait>()) {}

void set_outside_lock_wait(std::chrono::milliseconds wait) { t_outside_wait = wait; }

core::Result<Statement> Connection::prepare(std::string_view sql) {
  if (sql.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return core::err("string or blob too big");
  }
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  const int rc =
      sqlite3_prepare_v2(db_.get(), sql.data(), static_cast<int>(sql.size()), &raw, &tail);
  Statement stmt(db_.get(), raw);
  if (rc != SQLITE_OK) return core::err(error_text(db_.get()));
  if (raw == nullptr) return core::err("No statement provided");
  const std::size_t used = static_cast<std::size_t>(tail - sql.data());
  if (!only_trivia(sql.substr(used))) return core::err("Multiple statements provided");
  return stmt;
}

std::int64_t Connection::changes() const { return sqlite3_changes64(db_.get()); }

core::Result<Connection> open_at(const std::filesystem::path& file) {
  const std::string name = file.string();
  if (name.find('\0') != std::string::npos) {
    return core::err("Failed to open database: the path contains a NUL character");
  }
  // Made private before SQLite creates it; its journals take the store's mode.
  if (auto made = platform::create_private_file(file); !made.ok()) {
    return core::err("Failed to open database: " + made.error());
  }
  sqlite3* raw = nullptr;
  const int rc =
      sqlite3_open_v2(name.c_str(), &raw,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  // SQLite hands out a handle even when opening fails; it is closed either way.
  Connection conn(raw);
  if (rc != SQLITE_OK) {
    const char* why = raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
    return core::err(std::string("Failed to open database: ") + why);
  }
  sqlite3_busy_handler(raw, on_busy, conn.wait_.get());
  char* message = nullptr;
  // On a store that has its tables the batch only reads.
  t_reading = true;
  if (sqlite3_exec(raw, internal::kSchema, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string why = message != nullptr ? message : sqlite3_errmsg(raw);
    internal::suspect_damage(raw);
    sqlite3_free(message);
    if (std::string busy = error_text(raw); busy == kStoreBusy) return core::err(std::move(busy));
    return core::err("Failed to initialize schema: " + why);
  }
  went_through();
  return conn;
}

std::optional<std::filesystem::path> store_file() {
  auto folder = platform::app_folder();
  if (!folder) return std::nullopt;
  return *folder / "quillark.db";
}

std::vector<std::filesystem::path> store_files() {
  std::vector<std::filesystem::path> out;
  auto file = store_file();
  if (!file) return out;
  out.push_back(*file);
  for (const char* suffix : {"-journal", "-wal", "-shm"}) out.emplace_back(file->string() + suffix);
  return out;
}

core::Result<Connection> open() {
  auto file = store_file();
  if (!file) return core::err("Could not find config directory");
  if (auto made = platform::create_folders(file->parent_path()); !made) {
    return core::err("Failed to create config directory: " + made.error());
  }
  internal::check_before_use(*file);
  auto use = std::make_shared<internal::StoreUse>();
  QK_ASSIGN_OR_RETURN(auto conn, open_at(*file));
  conn.use_ = std::move(use);
  return conn;
}

}  // namespace db
