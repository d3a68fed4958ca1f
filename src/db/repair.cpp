// A damaged store: noticed by a quick check the first time this process opens
// it, or by SQLite's "malformed" or "not a database" on any statement. Before
// anything more is written, the damaged file is copied beside it (never over
// an earlier copy), the rows SQLite can still read are moved into a fresh
// file that takes its place, and the damage is logged once and kept for the
// readiness check and the settings panel.
#include "db/internal/repair.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/local_time.h"
#include "db/db.h"
#include "platform/files.h"

namespace db {
namespace {

namespace fs = std::filesystem;

// Held shared by every connection to the store, uniquely while damage is
// handled: no statement runs on the file while it is copied and replaced.
std::shared_mutex g_use;
thread_local int t_holds = 0;  // the store connections this thread has open

std::mutex g_mutex;
std::set<fs::path> g_checked;                 // guarded by g_mutex
std::set<fs::path> g_suspected;               // files SQLite called damaged; guarded
std::optional<StoreDamage> g_damage;          // the latest; guarded
std::function<void(std::string_view)> g_log;  // guarded

struct Raw {
  sqlite3* db = nullptr;
  ~Raw() { sqlite3_close_v2(db); }
};

// The columns of each table, the id first; the schema's own order.
struct Table {
  const char* name;
  const char* columns;
  int count;
};
constexpr Table kTables[] = {
    {"notes", "id, content, created_at", 3},
    {"audit_log", "id, timestamp, tool, args_summary, decision, server, ok", 7},
    {"triggers", "id, name, kind, payload, interval_secs, watch_path, enabled, created_at", 8},
    {"runs", "id, prompt, response, steps_json, created_at, provider, model", 7},
};

bool damage_code(int code) {
  const int primary = code & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// The quick check's first finding; "" when the file reads well (or is not
// there yet), nullopt when it cannot be checked now (another program's lock).
std::optional<std::string> quick_check(const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return std::string();
  Raw raw;
  if (sqlite3_open_v2(file.c_str(), &raw.db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    if (raw.db != nullptr && damage_code(sqlite3_extended_errcode(raw.db))) {
      return std::string(sqlite3_errmsg(raw.db));
    }
    return std::nullopt;
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(raw.db, "PRAGMA quick_check(1)", -1, &stmt, nullptr) != SQLITE_OK) {
    const int code = sqlite3_extended_errcode(raw.db);
    if (damage_code(code)) return std::string(sqlite3_errmsg(raw.db));
    return std::nullopt;
  }
  std::optional<std::string> finding;
  const int rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    const std::string first = text != nullptr ? text : "";
    finding = first == "ok" ? std::string() : first;
  } else if (damage_code(sqlite3_extended_errcode(raw.db))) {
    finding = std::string(sqlite3_errmsg(raw.db));
  }
  sqlite3_finalize(stmt);
  return finding;
}

// A statement's single integer, or nullopt when it cannot be read.
std::optional<std::int64_t> single_integer(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return std::nullopt;
  std::optional<std::int64_t> out;
  if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_type(stmt, 0) == SQLITE_INTEGER) {
    out = sqlite3_column_int64(stmt, 0);
  }
  sqlite3_finalize(stmt);
  return out;
}

struct Moved {
  std::int64_t rows = 0;
  bool gaps = false;  // some rows could not be read
};

// Copies every row of `t` that SQLite can read from `from` into `to`, the
// same values (types kept). A damaged page ends a scan: the rows after it
// are reached again by looking each rowid up past it.
Moved move_rows(sqlite3* from, sqlite3* to, const Table& t) {
  Moved moved;
  const std::string cols = std::string("rowid, ") + t.columns;
  sqlite3_stmt* scan = nullptr;
  sqlite3_stmt* one = nullptr;
  sqlite3_stmt* put = nullptr;
  const std::string scan_sql =
      "SELECT " + cols + " FROM " + t.name + " WHERE rowid > ?1 ORDER BY rowid";
  const std::string one_sql = "SELECT " + cols + " FROM " + t.name + " WHERE rowid = ?1";
  std::string marks;
  for (int i = 1; i <= t.count; ++i) marks += i == 1 ? "?1" : ", ?" + std::to_string(i);
  const std::string put_sql = std::string("INSERT OR IGNORE INTO ") + t.name + " (" + t.columns +
                              ") VALUES (" + marks + ")";
  if (sqlite3_prepare_v2(from, scan_sql.c_str(), -1, &scan, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(from, one_sql.c_str(), -1, &one, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(to, put_sql.c_str(), -1, &put, nullptr) != SQLITE_OK) {
    sqlite3_finalize(scan);
    sqlite3_finalize(one);
    sqlite3_finalize(put);
    moved.gaps = true;
    return moved;
  }
  const auto copy_row = [&](sqlite3_stmt* row) {
    for (int i = 0; i < t.count; ++i)
      sqlite3_bind_value(put, i + 1, sqlite3_column_value(row, i + 1));
    if (sqlite3_step(put) == SQLITE_DONE && sqlite3_changes(to) > 0) ++moved.rows;
    sqlite3_reset(put);
  };
  // The highest rowid, by the table's right edge or, failing that, the
  // AUTOINCREMENT counter; a guess past the last row read when neither reads.
  const auto top = single_integer(from, std::string("SELECT max(rowid) FROM ") + t.name);
  const auto seq = single_integer(
      from, std::string("SELECT seq FROM sqlite_sequence WHERE name = '") + t.name + "'");
  std::int64_t last = 0;
  for (;;) {
    sqlite3_reset(scan);
    sqlite3_bind_int64(scan, 1, last);
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(scan)) == SQLITE_ROW) {
      last = sqlite3_column_int64(scan, 0);
      copy_row(scan);
    }
    if (rc == SQLITE_DONE) break;
    moved.gaps = true;
    // Past the damaged page, one rowid at a time, until a row reads again.
    const std::int64_t end =
        std::max({top.value_or(0), seq.value_or(0), last + std::int64_t{100'000}}, std::less<>());
    bool found = false;
    for (std::int64_t r = last + 1; r <= end && !found; ++r) {
      sqlite3_reset(one);
      sqlite3_bind_int64(one, 1, r);
      if (sqlite3_step(one) == SQLITE_ROW) {
        copy_row(one);
        last = r;
        found = true;
      }
    }
    if (!found) break;
  }
  sqlite3_finalize(scan);
  sqlite3_finalize(one);
  sqlite3_finalize(put);
  // Ids are never reused: the counter goes on from where the damaged file had it.
  if (seq) {
    const std::string bump = std::string("UPDATE sqlite_sequence SET seq = max(seq, ") +
                             std::to_string(*seq) + ") WHERE name = '" + t.name + "'";
    sqlite3_exec(to, bump.c_str(), nullptr, nullptr, nullptr);
    const std::string add = std::string("INSERT INTO sqlite_sequence (name, seq) SELECT '") +
                            t.name + "', " + std::to_string(*seq) +
                            " WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = '" +
                            t.name + "')";
    sqlite3_exec(to, add.c_str(), nullptr, nullptr, nullptr);
  }
  return moved;
}

// Builds the fresh store at `fresh` from what `damaged` still reads.
core::Result<Moved> build_fresh(const fs::path& damaged, const fs::path& fresh) {
  Raw out;
  if (auto made = platform::create_private_file(fresh); !made.ok()) {
    return std::move(made).take_error();
  }
  if (sqlite3_open_v2(fresh.c_str(), &out.db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    return core::err(out.db != nullptr ? sqlite3_errmsg(out.db) : "out of memory");
  }
  char* message = nullptr;
  if (sqlite3_exec(out.db, internal::kSchema, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string why = message != nullptr ? message : sqlite3_errmsg(out.db);
    sqlite3_free(message);
    return core::err(std::move(why));
  }
  Moved total;
  Raw in;
  if (sqlite3_open_v2(damaged.c_str(), &in.db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    total.gaps = true;  // nothing reads: the fresh store starts empty
  } else {
    sqlite3_exec(out.db, "BEGIN", nullptr, nullptr, nullptr);
    for (const auto& t : kTables) {
      const Moved m = move_rows(in.db, out.db, t);
      total.rows += m.rows;
      total.gaps |= m.gaps;
    }
    if (sqlite3_exec(out.db, "COMMIT", nullptr, nullptr, &message) != SQLITE_OK) {
      std::string why = message != nullptr ? message : sqlite3_errmsg(out.db);
      sqlite3_free(message);
      return core::err(std::move(why));
    }
  }
  return total;
}

// Copies `file` byte for byte to a new name beside it; never over anything.
core::Result<fs::path> keep_copy(const fs::path& file, const std::string& stamp) {
  const std::string base = file.filename().string() + ".damaged-" + stamp;
  for (int n = 1;; ++n) {
    const fs::path copy = file.parent_path() / (n == 1 ? base : base + "-" + std::to_string(n));
    std::error_code ec;
    if (fs::exists(fs::symlink_status(copy, ec))) continue;
    if (!fs::copy_file(file, copy, fs::copy_options::none, ec)) {
      if (ec == std::errc::file_exists) continue;
      return core::err(ec.message());
    }
    fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write, ec);
    return copy;
  }
}

// Under g_use held uniquely: nothing else touches the file.
void handle_damage(const fs::path& file, const std::string& finding) {
  StoreDamage d;
  d.file = file;
  d.finding = finding;
  const std::string stamp = core::utc_file_stamp();
  d.kept_as = keep_copy(file, stamp);
  // A journal beside the damaged file belongs to it: kept with the copy, and
  // never played back into the fresh one.
  std::error_code ec;
  const fs::path journal = fs::path(file.string() + "-journal");
  if (fs::exists(journal, ec) && d.kept_as.ok()) {
    fs::copy_file(journal, fs::path(d.kept_as->string() + "-journal"), fs::copy_options::none, ec);
  }
  if (d.kept_as.ok()) {
    // Without a copy the damaged file itself stays: it is all the user has.
    const fs::path fresh = file.parent_path() / (file.filename().string() + ".fresh-" + stamp);
    fs::remove(fresh, ec);
    auto built = build_fresh(file, fresh);
    if (built.ok()) {
      fs::remove(journal, ec);
      fs::rename(fresh, file, ec);
      if (ec) {
        d.moved = core::err(ec.message());
        fs::remove(fresh, ec);
      } else {
        d.moved = built->rows;
        d.rows_unread = built->gaps;
      }
    } else {
      d.moved = std::move(built).take_error();
      fs::remove(fresh, ec);
    }
  }
  std::function<void(std::string_view)> log;
  {
    std::lock_guard lock(g_mutex);
    g_damage = d;
    log = g_log;
  }
  if (log) log(describe(d));
}

}  // namespace

namespace internal {

StoreUse::StoreUse() : lock_(g_use) { ++t_holds; }
StoreUse::~StoreUse() { --t_holds; }

void check_before_use(const fs::path& file) {
  {
    std::lock_guard lock(g_mutex);
    if (g_checked.contains(file) && !g_suspected.contains(file)) return;
  }
  // A thread with a connection open on the store comes back to it later.
  if (t_holds > 0) return;
  std::unique_lock use(g_use);
  {
    std::lock_guard lock(g_mutex);
    if (g_checked.contains(file) && !g_suspected.contains(file)) return;
  }
  // SQLite's word is confirmed by the check, whose first finding is told.
  const auto checked = quick_check(file);
  if (!checked) return;  // cannot look now (another program's lock): next time
  if (!checked->empty()) handle_damage(file, *checked);
  std::lock_guard lock(g_mutex);
  g_checked.insert(file);
  g_suspected.erase(file);
}

void suspect_damage(sqlite3* db) {
  if (!damage_code(sqlite3_extended_errcode(db))) return;
  const char* name = sqlite3_db_filename(db, "main");
  if (name == nullptr || *name == '\0') return;
  std::lock_guard lock(g_mutex);
  const fs::path file(name);
  if (!g_checked.contains(file)) return;  // only the store that open() checks
  g_suspected.insert(file);
}

bool damage_pending() {
  std::lock_guard lock(g_mutex);
  return !g_suspected.empty();
}

}  // namespace internal

std::optional<StoreDamage> store_damage() {
  std::lock_guard lock(g_mutex);
  return g_damage;
}

std::string describe(const StoreDamage& d) {
  std::string text = d.file.filename().string() + " is damaged (" + d.finding + "); ";
  if (!d.kept_as.ok()) {
    return text + "it could not be copied (" + d.kept_as.error() +
           "), so it is left as it is and in use";
  }
  text += "the damaged file is kept as " + d.kept_as->string() + "; ";
  if (!d.moved.ok()) {
    return text + "its rows could not be moved to a fresh store (" + d.moved.error() +
           "), so it stays in use";
  }
  text += std::to_string(*d.moved) + " readable rows were moved to a fresh store";
  if (d.rows_unread) text += "; rows SQLite could not read are only in the copy";
  return text;
}

void set_store_damage_log(std::function<void(std::string_view line)> log) {
  std::lock_guard lock(g_mutex);
  g_log = std::move(log);
}

}  // namespace db
