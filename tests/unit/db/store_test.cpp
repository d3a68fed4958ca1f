/*
 * Checks the SQLite store from its first opening to its records: the schema, open errors,
 * statement binding and reading, runs, the audit log and quick notes. The store tests run in a
 * temporary home of their own and mostly go through the db functions, dropping to raw SQL for what
 * those do not show, such as table declarations and stored ids. Opening creates the file and its
 * tables when they are missing, so a test needs no setup call before its first operation. Expected
 * counts and ids follow from the number of rows each test inserts.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "db/db.h"
#include "platform/paths.h"
#include "support/temp_home.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;
using testing_support::TempHome;

using Row = std::vector<std::string>;

// Its helpers open a new connection on each call and drop it on return, so what one call writes
// reaches the next through the file and not through a shared handle.
class StoreTest : public testing::Test {
 protected:
  db::Connection connect() {
    auto c = db::open();
    EXPECT_TRUE(c.ok()) << c.error();
    return std::move(c).value();
  }
  void exec(const std::string& sql) {
    auto c = connect();
    auto r = c.execute(sql);
    ASSERT_TRUE(r.ok()) << sql << ": " << r.error();
  }
  // Every row of `sql`, each column read as text.
  std::vector<Row> texts(const std::string& sql, int columns) {
    auto c = connect();
    auto s = c.prepare(sql);
    EXPECT_TRUE(s.ok()) << s.error();
    // ASSERT_ macros cannot be used in a function that returns a value, so a failure is recorded
    // by EXPECT_ and an empty list goes back to the caller.
    if (!s.ok()) return {};
    auto rows = s->collect([columns](const db::Statement& st) -> core::Result<Row> {
      Row row;
      for (int i = 0; i < columns; ++i) {
        // text() refuses NULL and other column types, and the macro then ends the whole collect
        // with that error. Queries passed in here must therefore yield text, by a CAST if need be.
        QK_ASSIGN_OR_RETURN(auto t, st.text(i));
        row.push_back(t);
      }
      return row;
    });
    EXPECT_TRUE(rows.ok()) << rows.error();
    return rows.ok() ? rows.value() : std::vector<Row>{};
  }
  std::filesystem::path db_file() const { return home_.app_folder() / "quillark.db"; }

  TempHome home_;
};

// Turns every run of white space into one space, so the expected declarations do not depend on how
// the SQL is broken into lines.
std::string squash(const std::string& s) { return std::regex_replace(s, std::regex("\\s+"), " "); }

// ---- opening and the schema ----------------------------------------------------

TEST_F(StoreTest, FirstOpenCreatesTheFourTablesWithTheirExactDeclarations) {
  // Makes sure the file found further down was created by list_runs and was not there before.
  ASSERT_FALSE(std::filesystem::exists(db_file()));
  auto runs = db::list_runs();
  ASSERT_TRUE(runs.ok()) << runs.error();
  EXPECT_TRUE(runs->empty());
  EXPECT_TRUE(std::filesystem::exists(db_file()));

  // Ordering by rowid gives the order of creation, which ElementsAre checks too. The name filter
  // leaves out SQLite's internal tables, such as the one AUTOINCREMENT needs.
  auto tables = texts(
      "SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
      "ORDER BY rowid",
      2);
  for (auto& t : tables) t[1] = squash(t[1]);
  EXPECT_THAT(
      tables,
      ElementsAre(
          Row{"notes",
              "CREATE TABLE notes ( id INTEGER PRIMARY KEY AUTOINCREMENT, content TEXT NOT NULL, "
              "created_at TEXT NOT NULL DEFAULT (datetime('now')) )"},
          Row{"audit_log",
              "CREATE TABLE audit_log ( id INTEGER PRIMARY KEY AUTOINCREMENT, timestamp TEXT NOT "
              "NULL DEFAULT (datetime('now')), tool TEXT NOT NULL, args_summary TEXT NOT NULL, "
              "decision TEXT NOT NULL, server TEXT, ok INTEGER NOT NULL )"},
          Row{"triggers",
              "CREATE TABLE triggers ( id TEXT PRIMARY KEY, name TEXT NOT NULL, kind TEXT NOT "
              "NULL, payload TEXT NOT NULL, interval_secs INTEGER, watch_path TEXT, enabled "
              "INTEGER NOT NULL DEFAULT 1, created_at TEXT NOT NULL DEFAULT (datetime('now')) )"},
          Row{"runs",
              "CREATE TABLE runs ( id INTEGER PRIMARY KEY AUTOINCREMENT, prompt TEXT NOT NULL, "
              "response TEXT NOT NULL, steps_json TEXT NOT NULL DEFAULT '[]', created_at TEXT NOT "
              "NULL DEFAULT (datetime('now')), provider TEXT NOT NULL DEFAULT '', model TEXT NOT "
              "NULL DEFAULT '' )"}));
  // Only SQLite's own primary-key index; no view, trigger or other index.
  EXPECT_THAT(texts("SELECT type || ' ' || name FROM sqlite_master WHERE type <> 'table'", 1),
              ElementsAre(Row{"index sqlite_autoindex_triggers_1"}));
}

TEST_F(StoreTest, AnExistingTableIsNeverAltered) {
  {
    // The inner scope closes this connection before the store is opened again.
    auto c = connect();
    ASSERT_TRUE(c.execute("DROP TABLE runs").ok());
    ASSERT_TRUE(c.execute("CREATE TABLE runs (id INTEGER PRIMARY KEY, prompt TEXT)").ok());
  }
  // Called only for the schema step that comes with opening. A table named runs exists, so it must
  // keep its two columns.
  connect();
  EXPECT_THAT(texts("SELECT sql FROM sqlite_master WHERE name = 'runs'", 1),
              ElementsAre(Row{"CREATE TABLE runs (id INTEGER PRIMARY KEY, prompt TEXT)"}));
}

// Each case sets up its obstacle twice, once for db::open and once for an operation built on it,
// and expects the same error prefix from both.
TEST_F(StoreTest, OpenErrors) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string want_prefix;
  };
  const auto app = home_.app_folder();
  const std::vector<Case> cases{
      {"no home folder", [] { platform::simulate_no_home_for_testing(true); },
       "Could not find config directory"},
      {"app folder is a file", [&] { testing_support::write_file(app, "x"); },
       "Failed to create config directory: "},
      {"database is a folder", [&] { std::filesystem::create_directories(app / "quillark.db"); },
       "Failed to open database: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes what the case before arranged. The file left in place of the app folder would
    // otherwise make create_directories fail in the next case.
    std::filesystem::remove_all(home_.path() / ".local");
    c.arrange();
    auto r = db::open();
    // Switched back before the assertions, because a fatal one leaves the test at once and the
    // simulated state would carry over into later tests.
    platform::simulate_no_home_for_testing(false);
    ASSERT_FALSE(r.ok());
    EXPECT_THAT(r.error(), StartsWith(c.want_prefix));
    // The operations hand the same text on.
    std::filesystem::remove_all(home_.path() / ".local");
    c.arrange();
    auto add = db::add_note("n");
    platform::simulate_no_home_for_testing(false);
    ASSERT_FALSE(add.ok());
    EXPECT_THAT(add.error(), StartsWith(c.want_prefix));
  }
}

// ---- statements ----------------------------------------------------------------

TEST_F(StoreTest, TextsKeepEmbeddedNulsAndIntegersTheirRange) {
  auto c = connect();
  // The explicit length of 3 is needed: built from the literal alone, the string would end at the
  // NUL and hold just "a".
  const std::string with_nul("a\0b", 3);
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  auto s = c.prepare("SELECT ?1, ?2, ?3, ?4, ?5");
  ASSERT_TRUE(s.ok()) << s.error();
  // Binds the values to ?1 to ?5 in order; the empty optional becomes NULL, while the empty string
  // stays a text.
  ASSERT_TRUE(s->bind_all(with_nul, "", std::optional<std::string>(), kMin, true).ok());
  // The fallbacks here and below differ from the wanted values, so a failed read cannot pass as a
  // right one.
  ASSERT_EQ(s->step().value_or(false), true);
  EXPECT_EQ(s->text(0).value_or("?"), with_nul);
  EXPECT_EQ(s->text(1).value_or("?"), "");
  EXPECT_EQ(s->optional_text(2).value_or("?"), std::nullopt);
  EXPECT_EQ(s->integer(3).value_or(0), kMin);
  EXPECT_EQ(s->boolean(4).value_or(false), true);
  // The query has one row, so the second step reports the end. The fallback of true makes an error
  // fail as well.
  EXPECT_EQ(s->step().value_or(true), false);
}

TEST_F(StoreTest, StatementErrors) {
  auto c = connect();
  // A second statement is refused, while a comment after the semicolon, as in the next check, is
  // not counted as one.
  EXPECT_EQ(c.prepare("SELECT 1; SELECT 2").error(), "Multiple statements provided");
  EXPECT_TRUE(c.prepare("SELECT 1; -- done").ok());
  EXPECT_THAT(c.prepare("SELEC 1").error(), HasSubstr("syntax error"));
  // The statement has one placeholder and gets two values, so binding fails at the second.
  EXPECT_EQ(c.execute("INSERT INTO notes (content) VALUES (?1)", "a", "b").error(),
            "column index out of range");
  // nullptr is bound as NULL, so this gets past binding and fails on the column's constraint.
  EXPECT_EQ(c.execute("INSERT INTO notes (content) VALUES (?1)", nullptr).error(),
            "NOT NULL constraint failed: notes.content");

  // One column each of NULL, real, text and integer, and each is read below as a type it does not
  // have. The message names the found type, the index, the value and the expected type.
  auto s = c.prepare("SELECT NULL, 1.5, 'x', 7");
  ASSERT_TRUE(s.ok());
  ASSERT_TRUE(s->step().ok());
  EXPECT_EQ(s->text(0).error(), "invalid column type Null at index 0 (NULL), expected text");
  EXPECT_EQ(s->integer(1).error(), "invalid column type Real at index 1 (1.5), expected integer");
  EXPECT_EQ(s->optional_integer(2).error(),
            "invalid column type Text at index 2 ('x'), expected integer");
  EXPECT_EQ(s->optional_text(3).error(),
            "invalid column type Integer at index 3 (7), expected text");
}

// Compares the dumped text, so the order of keys counts. An absent server is written as null and
// not left out, and the two records differ in key style: stepsJson in one, args_summary in the
// other.
TEST(Records, JsonFormsKeepFieldOrderAndWriteEveryKey) {
  EXPECT_EQ(
      db::to_json(db::RunRecord{7, "q", "a", "[]", "2026-03-01 14:05:09", "openai", "m"}).dump(),
      R"({"id":7,"prompt":"q","response":"a","stepsJson":"[]","createdAt":"2026-03-01 14:05:09","provider":"openai","model":"m"})");
  EXPECT_EQ(
      db::to_json(db::AuditEntry{"ts", "fs_read", "{}", "auto", std::nullopt, true}).dump(),
      R"({"timestamp":"ts","tool":"fs_read","args_summary":"{}","decision":"auto","server":null,"ok":true})");
}

// ---- runs and audit --------------------------------------------------------------

TEST_F(StoreTest, RunsAreListedNewestFirstWithinTheLimit) {
  // 55 runs are five more than the default limit of 50, so the default visibly cuts the list.
  for (int i = 1; i <= 55; ++i) {
    ASSERT_TRUE(db::save_run("p" + std::to_string(i), "r", i == 1 ? "[]" : "[{\"action\":\"x\"}]",
                             "openai", "gpt")
                    .ok());
  }
  struct Case {
    const char* name;
    std::int64_t limit;
    std::size_t want_count;
  };
  // A negative limit means no limit, down to the smallest 64-bit value; zero gives an empty list.
  const Case cases[] = {{"default", db::kDefaultRunLimit, 50},
                        {"two", 2, 2},
                        {"all", -1, 55},
                        {"none", 0, 0},
                        {"most negative", std::numeric_limits<std::int64_t>::min(), 55}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto runs = db::list_runs(c.limit);
    ASSERT_TRUE(runs.ok()) << runs.error();
    ASSERT_EQ(runs->size(), c.want_count);
    for (std::size_t i = 0; i < runs->size(); ++i) {
      // Newest first means ids fall from 55: with the default limit, index 0 holds run 55 and
      // index 49 holds run 6.
      EXPECT_EQ((*runs)[i].id, static_cast<std::int64_t>(55 - i));
    }
  }
  auto all = db::list_runs(-1).value();
  EXPECT_EQ(all.back().prompt, "p1");
  EXPECT_EQ(all.back().steps_json, "[]");
  EXPECT_EQ(all.front().steps_json, "[{\"action\":\"x\"}]");

  // Deleting an id that does not exist succeeds and leaves the list unchanged.
  ASSERT_TRUE(db::delete_run(1000).ok());
  EXPECT_EQ(db::list_runs(-1).value(), all);
  ASSERT_TRUE(db::delete_run(55).ok());
  EXPECT_EQ(db::list_runs(1).value().front().id, 54);
}

TEST_F(StoreTest, TimesAreFilledByTheStoreInUtc) {
  ASSERT_TRUE(db::save_run("p", "r", "[]", "", "").ok());
  ASSERT_TRUE(db::append_audit("t", "{}", "auto", std::nullopt, true).ok());
  const std::string times[] = {db::list_runs().value().at(0).created_at,
                               db::get_audit_log().value().at(0).timestamp};
  for (const auto& t : times) {
    SCOPED_TRACE(t);
    std::tm tm{};
    // strptime ignores whatever follows the matched part, so the length of 19 is checked as well.
    ASSERT_NE(strptime(t.c_str(), "%Y-%m-%d %H:%M:%S", &tm), nullptr);
    ASSERT_EQ(t.size(), 19u);
    // timegm reads the fields as UTC. A stamp in a local time hours away from UTC would miss the
    // 60 seconds allowed.
    EXPECT_LE(std::abs(std::difftime(timegm(&tm), std::time(nullptr))), 60.0);
  }
}

TEST_F(StoreTest, AuditLogNewestFirstWithNullServerAndBooleanOk) {
  // 105 entries exceed the default limit of 100. Even ones have a server and every third is not
  // ok, so entry 105 has neither a server nor a true ok.
  for (int i = 1; i <= 105; ++i) {
    const auto server = i % 2 == 0 ? std::optional<std::string_view>("srv") : std::nullopt;
    ASSERT_TRUE(
        db::append_audit("tool" + std::to_string(i), "{}", "auto", server, i % 3 != 0).ok());
  }
  // append_audit takes a bool, so a value such as 5 can only be put there by raw SQL.
  exec("UPDATE audit_log SET ok = 5 WHERE id = 104");
  auto log = db::get_audit_log();
  ASSERT_TRUE(log.ok()) << log.error();
  ASSERT_EQ(log->size(), 100u);
  EXPECT_EQ((*log)[0].tool, "tool105");
  EXPECT_EQ((*log)[0].server, std::nullopt);
  EXPECT_EQ((*log)[0].ok, false);
  EXPECT_EQ((*log)[1].server, "srv");
  EXPECT_EQ((*log)[1].ok, true);  // 5 reads as true
  // Index 99 is the hundredth entry counted back from 105, which is 105 - 99 = 6.
  EXPECT_EQ((*log)[99].tool, "tool6");
  EXPECT_EQ(db::get_audit_log(-1).value().size(), 105u);
  EXPECT_EQ(db::get_audit_log(0).value().size(), 0u);
  EXPECT_EQ(db::get_audit_log(2).value().back().tool, "tool104");
}

// ---- quick notes -----------------------------------------------------------------

TEST_F(StoreTest, QuickNotes) {
  EXPECT_THAT(db::get_notes().value(), ElementsAre());
  ASSERT_TRUE(db::add_note("a").ok());
  ASSERT_TRUE(db::add_note(" b ").ok());
  ASSERT_TRUE(db::add_note("").ok());
  ASSERT_TRUE(db::add_note("a").ok());
  // Notes come back oldest first and exactly as given: spaces, empty texts and duplicates are
  // kept.
  EXPECT_THAT(db::get_notes().value(), ElementsAre("a", " b ", "", "a"));
  ASSERT_TRUE(db::clear_notes().ok());
  EXPECT_THAT(db::get_notes().value(), ElementsAre());
  // Ids are never reused after a clear.
  ASSERT_TRUE(db::add_note("c").ok());
  // The four notes before the clear used ids 1 to 4, so the next one is 5. The CAST is there
  // because texts() reads text columns only.
  EXPECT_THAT(texts("SELECT CAST(id AS TEXT) FROM notes", 1), ElementsAre(Row{"5"}));
}

TEST_F(StoreTest, MigrationImportsOnlyIntoAnEmptyTable) {
  // An empty import succeeds, adds nothing and does not stand in the way of the next one.
  ASSERT_TRUE(db::migrate_quick_notes({}).ok());
  EXPECT_THAT(db::get_notes().value(), ElementsAre());
  ASSERT_TRUE(db::migrate_quick_notes({"x", " ", "x"}).ok());
  EXPECT_THAT(db::get_notes().value(), ElementsAre("x", " ", "x"));
  // The table has rows by now, so the call reports success but leaves "y" out.
  ASSERT_TRUE(db::migrate_quick_notes({"y"}).ok());
  EXPECT_THAT(db::get_notes().value(), ElementsAre("x", " ", "x"));

  // Clearing empties the table, but a single note added afterwards is enough to block the import
  // again.
  ASSERT_TRUE(db::clear_notes().ok());
  ASSERT_TRUE(db::add_note("kept").ok());
  ASSERT_TRUE(db::migrate_quick_notes({"dropped"}).ok());
  EXPECT_THAT(db::get_notes().value(), ElementsAre("kept"));
}

}  // namespace
