// The local store through the real binary: the database file it creates,
// run history, the audit log and quick notes. Rows the commands cannot
// write are put in with the sqlite3 program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/child_process.h"
#include "platform/process.h"
#include "support/host_process.h"
#include "support/temp_home.h"

namespace {

using testing::ElementsAre;
using testing::StartsWith;
using testing_support::dig;
using testing_support::HostProcess;
using testing_support::OJson;
using testing_support::TempHome;

class StoreTest : public testing::Test {
 protected:
  std::filesystem::path db_file() const { return home_.app_folder() / "quillark.db"; }

  // Runs SQL on the database file with the sqlite3 program; its output.
  std::string sql(const std::string& text) {
    platform::RunOptions options;
    options.stdin_text = text;
    // The launcher may hold the file a moment; wait for its lock, within a bound.
    auto r = platform::run_process(
        {"sqlite3", "-batch", "-cmd", ".timeout 10000", db_file().string()}, options);
    EXPECT_TRUE(r.ok()) << r.error();
    if (!r.ok()) return "";
    EXPECT_EQ(r->exit_code, 0) << r->err;
    return r->out;
  }

  OJson result(const std::string& cmd, OJson args = OJson::object()) {
    auto answer = host_.call(cmd, std::move(args));
    EXPECT_EQ(answer["ok"], true) << cmd << ": " << answer.dump();
    return answer.contains("result") ? answer["result"] : OJson();
  }
  std::string error(const std::string& cmd, OJson args) {
    auto answer = host_.call(cmd, std::move(args));
    EXPECT_EQ(answer["ok"], false) << cmd << ": " << answer.dump();
    return answer.value("error", "");
  }
  std::vector<std::int64_t> run_ids(OJson args = OJson::object()) {
    std::vector<std::int64_t> ids;
    for (const auto& r : result("list_runs", std::move(args))) ids.push_back(dig(r, {"id"}));
    return ids;
  }

  TempHome home_;
  HostProcess host_{home_.path()};
};

std::vector<std::int64_t> descending(std::int64_t from, std::int64_t to) {
  std::vector<std::int64_t> v;
  for (auto i = from; i >= to; --i) v.push_back(i);
  return v;
}

TEST_F(StoreTest, FirstCommandCreatesTheDatabaseWithTheFourTables) {
  ASSERT_FALSE(std::filesystem::exists(db_file()));
  EXPECT_EQ(result("list_runs"), OJson::array());
  ASSERT_TRUE(std::filesystem::exists(db_file()));
  const std::string schema = std::regex_replace(
      sql("SELECT sql FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER "
          "BY rowid;"),
      std::regex("\\s+"), " ");
  EXPECT_EQ(schema,
            "CREATE TABLE notes ( id INTEGER PRIMARY KEY AUTOINCREMENT, content TEXT NOT NULL, "
            "created_at TEXT NOT NULL DEFAULT (datetime('now')) ) "
            "CREATE TABLE audit_log ( id INTEGER PRIMARY KEY AUTOINCREMENT, timestamp TEXT NOT "
            "NULL DEFAULT (datetime('now')), tool TEXT NOT NULL, args_summary TEXT NOT NULL, "
            "decision TEXT NOT NULL, server TEXT, ok INTEGER NOT NULL ) "
            "CREATE TABLE triggers ( id TEXT PRIMARY KEY, name TEXT NOT NULL, kind TEXT NOT NULL, "
            "payload TEXT NOT NULL, interval_secs INTEGER, watch_path TEXT, enabled INTEGER NOT "
            "NULL DEFAULT 1, created_at TEXT NOT NULL DEFAULT (datetime('now')) ) "
            "CREATE TABLE runs ( id INTEGER PRIMARY KEY AUTOINCREMENT, prompt TEXT NOT NULL, "
            "response TEXT NOT NULL, steps_json TEXT NOT NULL DEFAULT '[]', created_at TEXT NOT "
            "NULL DEFAULT (datetime('now')), provider TEXT NOT NULL DEFAULT '', model TEXT NOT "
            "NULL DEFAULT '' ) ");
  EXPECT_EQ(sql("SELECT count(*) FROM sqlite_master WHERE type IN ('view', 'trigger') OR (type = "
                "'index' AND sql IS NOT NULL);"),
            "0\n");
}

TEST_F(StoreTest, RunsNewestFirstWithinTheLimit) {
  result("list_runs");
  sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 55) "
      "INSERT INTO runs (prompt, response, provider, model) SELECT 'p' || i, 'r' || i, 'openai', "
      "'gpt' FROM n;"
      "UPDATE runs SET steps_json = '[{\"action\":\"read\",\"params\":{}}]' WHERE id = 55;");

  EXPECT_EQ(run_ids(), descending(55, 6));
  EXPECT_EQ(run_ids({{"limit", nullptr}}), descending(55, 6));
  EXPECT_EQ(run_ids({{"limit", 2}}), descending(55, 54));
  EXPECT_EQ(run_ids({{"limit", -1}}), descending(55, 1));
  EXPECT_EQ(run_ids({{"limit", 0}}), descending(0, 1));

  const auto newest = result("list_runs", {{"limit", 2}});
  EXPECT_EQ(dig(newest, {0, "stepsJson"}), "[{\"action\":\"read\",\"params\":{}}]");
  // An untouched run keeps the column default, sent as the two-character text.
  EXPECT_EQ(dig(newest, {1, "stepsJson"}), "[]");
  std::vector<std::string> keys;
  for (const auto& [k, v] : dig(newest, {1}).items()) keys.push_back(k);
  EXPECT_THAT(
      keys, ElementsAre("id", "prompt", "response", "stepsJson", "createdAt", "provider", "model"));
  EXPECT_EQ(dig(newest, {1, "prompt"}), "p54");
  EXPECT_TRUE(std::regex_match(dig(newest, {1, "createdAt"}).dump(),
                               std::regex(R"("\d{4}-\d\d-\d\d \d\d:\d\d:\d\d")")));
}

TEST_F(StoreTest, DeleteRun) {
  result("list_runs");
  sql("INSERT INTO runs (prompt, response) VALUES ('a', 'x'), ('b', 'y'), ('c', 'z');");
  EXPECT_EQ(result("delete_run", {{"id", 99}}), nullptr);
  EXPECT_EQ(run_ids(), descending(3, 1));
  EXPECT_EQ(result("delete_run", {{"id", 2}}), nullptr);
  EXPECT_EQ(run_ids(), (std::vector<std::int64_t>{3, 1}));
}

TEST_F(StoreTest, AuditLogNewestFirstWithNullServerAndBooleanOk) {
  result("get_audit_log");
  sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 105) "
      "INSERT INTO audit_log (tool, args_summary, decision, server, ok) SELECT 'tool' || i, "
      "'{}', 'auto', CASE WHEN i % 2 = 0 THEN 'srv' END, i % 2 FROM n;");
  const auto log = result("get_audit_log");
  ASSERT_EQ(log.size(), 100u);
  EXPECT_EQ(
      dig(log, {0}).dump(),
      R"({"timestamp":)" + dig(log, {0, "timestamp"}).dump() +
          R"(,"tool":"tool105","args_summary":"{}","decision":"auto","server":null,"ok":true})");
  EXPECT_EQ(dig(log, {1, "server"}), "srv");
  EXPECT_EQ(dig(log, {1, "ok"}), false);
  EXPECT_EQ(dig(log, {99, "tool"}), "tool6");
  EXPECT_EQ(result("get_audit_log", {{"limit", 2}}).size(), 2u);
  EXPECT_EQ(result("get_audit_log", {{"limit", -1}}).size(), 105u);
  EXPECT_EQ(result("get_audit_log", {{"limit", 0}}), OJson::array());
}

TEST_F(StoreTest, IntegerArgumentsAreCheckedByTheShellBeforeTheBodyRuns) {
  result("list_runs");
  sql("INSERT INTO runs (id, prompt, response) VALUES (7, 'a', 'x');");
  struct Case {
    const char* name;
    const char* cmd;
    OJson args;
    std::string want;
  };
  const Case cases[] = {
      {"fraction",
       "list_runs",
       {{"limit", 2.5}},
       "command `list_runs`: argument `limit` was refused: invalid type: floating point, expected "
       "i64"},
      {"text limit",
       "get_audit_log",
       {{"limit", "7"}},
       "command `get_audit_log`: argument `limit` was refused: invalid type: string, expected i64"},
      {"beyond i64",
       "list_runs",
       {{"limit", 9223372036854775808ull}},
       "command `list_runs`: argument `limit` was refused: invalid value: integer out of range, "
       "expected i64"},
      {"text id",
       "delete_run",
       {{"id", "7"}},
       "command `delete_run`: argument `id` was refused: invalid type: string, expected i64"},
      {"missing id", "delete_run", OJson::object(),
       "command `delete_run`: argument `id` is missing"},
      {"null id",
       "delete_run",
       {{"id", nullptr}},
       "command `delete_run`: argument `id` was refused: invalid type: null, expected i64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error(c.cmd, c.args), c.want);
  }
  EXPECT_EQ(run_ids(), (std::vector<std::int64_t>{7}));
  EXPECT_EQ(result("delete_run", {{"id", 7}}), nullptr);
  EXPECT_EQ(run_ids(), (std::vector<std::int64_t>{}));
}

TEST_F(StoreTest, QuickNotes) {
  EXPECT_EQ(result("get_notes", {{"limit", 1}}), OJson::array());  // extra keys are ignored
  for (const char* note : {"a", "b", "a", "  spaced  ", ""}) {
    EXPECT_EQ(result("add_note", {{"note", note}}), nullptr);
  }
  EXPECT_EQ(result("get_notes"), OJson({"a", "b", "a", "  spaced  ", ""}));
  EXPECT_EQ(result("clear_notes"), nullptr);
  EXPECT_EQ(result("get_notes"), OJson::array());
  result("add_note", {{"note", "after"}});
  EXPECT_EQ(sql("SELECT id FROM notes;"), "6\n");  // ids are never reused
  EXPECT_EQ(error("add_note", {{"note", 1}}),
            "command `add_note`: argument `note` was refused: invalid type: integer, expected a "
            "string");
}

TEST_F(StoreTest, MigrationImportsOnlyIntoAnEmptyTable) {
  EXPECT_EQ(result("migrate_quick_notes", {{"notes", OJson::array()}}), nullptr);
  EXPECT_EQ(result("get_notes"), OJson::array());
  EXPECT_EQ(result("migrate_quick_notes", {{"notes", {"one", " ", "one"}}}), nullptr);
  EXPECT_EQ(result("get_notes"), OJson({"one", " ", "one"}));
  EXPECT_EQ(result("migrate_quick_notes", {{"notes", {"two"}}}), nullptr);
  EXPECT_EQ(result("get_notes"), OJson({"one", " ", "one"}));

  result("clear_notes");
  result("add_note", {{"note", "kept"}});
  EXPECT_EQ(result("migrate_quick_notes", {{"notes", {"dropped"}}}), nullptr);
  EXPECT_EQ(result("get_notes"), OJson({"kept"}));
  EXPECT_EQ(error("migrate_quick_notes", {{"notes", {"x", 2}}}),
            "command `migrate_quick_notes`: argument `notes` was refused: invalid type: integer, "
            "expected a string");
}

TEST_F(StoreTest, StoreErrorsReachThePage) {
  std::filesystem::create_directories(home_.app_folder() / "quillark.db");
  EXPECT_THAT(error("get_notes", OJson::object()), StartsWith("Failed to open database: "));
  EXPECT_THAT(error("list_runs", OJson::object()), StartsWith("Failed to open database: "));
}

// Another program holding quillark.db locked (the sqlite3 program inside
// BEGIN EXCLUSIVE): a store command gives up within about a second with a
// text that says so, and the commands queued behind it are not held by
// further waits. Once the lock is gone the store works again.
TEST_F(StoreTest, AnotherProgramsLockAnswersBusyWithinASecond) {
  using namespace std::chrono_literals;
  result("add_note", {{"note", "before"}});
  // It waits for our own short locks rather than failing its BEGIN and
  // storing its row unlocked (the host may be writing at that moment), and
  // stops at an error, so a lock it could not take never passes for one.
  auto locker = platform::spawn_child(
      {"sqlite3", {"-batch", "-bail", "-cmd", ".timeout 10000", db_file().string()}, std::nullopt});
  ASSERT_TRUE(locker.ok()) << locker.error();
  const auto say = [&](std::string_view text) {
    ASSERT_EQ(::write(locker->stdin_pipe().get(), text.data(), text.size()),
              static_cast<ssize_t>(text.size()));
  };
  say("BEGIN EXCLUSIVE;\nINSERT INTO notes (content) VALUES ('theirs');\nSELECT 'locked';\n");
  // What the program printed, once it has printed `marker` (or 30 s passed).
  const auto printed = [&](std::string_view marker) {
    std::string out;
    char buf[256];
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (out.find(marker) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      auto got = platform::read_pipe(locker->stdout_pipe(), buf, 100ms);
      if (got.kind == platform::PipeRead::Kind::kData) out.append(buf, got.bytes);
      if (got.kind == platform::PipeRead::Kind::kEnd ||
          got.kind == platform::PipeRead::Kind::kFailed)
        break;
    }
    return out;
  };
  ASSERT_EQ(printed("locked\n"), "locked\n");

  const auto sent = std::chrono::steady_clock::now();
  std::vector<int> ids;
  for (int i = 0; i < 5; ++i) ids.push_back(host_.send("get_notes"));
  ids.push_back(host_.send("add_note", {{"note", "mine"}}));
  const int settings = host_.send("get_settings");
  const auto first = host_.wait_answer(ids[0], 10s);
  const auto first_after = std::chrono::steady_clock::now() - sent;
  for (int id : ids) {
    SCOPED_TRACE(id);
    const auto a = id == ids[0] ? first : host_.wait_answer(id, 10s);
    EXPECT_EQ(a.value("ok", true), false) << a.dump();
    EXPECT_EQ(a.value("error", ""),
              "The local store is busy: another program has quillark.db "
              "open. Try again.");
  }
  EXPECT_EQ(host_.wait_answer(settings, 10s).value("ok", false), true);
  const auto all_after = std::chrono::steady_clock::now() - sent;
  // About a second for the first; the rest add no wait of their own.
  EXPECT_GE(first_after, 900ms);
  EXPECT_LE(first_after, 2500ms);
  EXPECT_LE(all_after - first_after, 700ms);

  say("COMMIT;\nSELECT 'done';\n");
  EXPECT_EQ(printed("done\n"), "done\n");
  (void)locker->kill_and_wait();
  EXPECT_EQ(result("get_notes"), OJson::array({"before", "theirs"}));
}

// The sqlite3 program on the store, told what to run through its input.
class Sqlite3Program {
 public:
  explicit Sqlite3Program(const std::filesystem::path& file)
      : child_(platform::spawn_child(
            {"sqlite3", {"-batch", "-cmd", ".timeout 10000", file.string()}, std::nullopt})) {}
  ~Sqlite3Program() {
    if (child_.ok()) (void)child_->kill_and_wait();
  }
  bool started() const { return child_.ok(); }
  // It waits for our own short locks (the host may be reading at start).
  // Runs `text`, then waits (30 s at most) until the program has printed
  // `marker`; what it printed.
  std::string run(std::string_view text, std::string_view marker) {
    using namespace std::chrono_literals;
    if (::write(child_->stdin_pipe().get(), text.data(), text.size()) !=
        static_cast<ssize_t>(text.size()))
      return "write failed";
    std::string out;
    char buf[256];
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (out.find(marker) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      auto got = platform::read_pipe(child_->stdout_pipe(), buf, 100ms);
      if (got.kind == platform::PipeRead::Kind::kData) out.append(buf, got.bytes);
      if (got.kind == platform::PipeRead::Kind::kEnd ||
          got.kind == platform::PipeRead::Kind::kFailed)
        break;
    }
    return out;
  }

 private:
  core::Result<platform::ChildProcess> child_;
};

// While another program holds the lock, only the first store command waits
// (about a second); every later one, however far apart, tries once and
// answers busy at once, for as long as the lock lasts. The first command
// after the lock is gone goes through, and what was stored before and by
// the other program is all there.
TEST_F(StoreTest, AnotherProgramsLockIsTriedOnceByEveryLaterCommandWhileItLasts) {
  using namespace std::chrono_literals;
  using Clock = std::chrono::steady_clock;
  result("add_note", {{"note", "before"}});
  Sqlite3Program locker(db_file());
  ASSERT_TRUE(locker.started());
  ASSERT_EQ(locker.run("BEGIN EXCLUSIVE;\nINSERT INTO notes (content) VALUES ('theirs');\n"
                       "SELECT 'locked';\n",
                       "locked\n"),
            "locked\n");
  const std::string busy =
      "The local store is busy: another program has quillark.db open. Try again.";
  const auto timed = [&](const std::string& cmd, OJson args = OJson::object()) {
    const auto t0 = Clock::now();
    auto a = host_.call(cmd, std::move(args));
    return std::pair{a, Clock::now() - t0};
  };
  auto [first, first_took] = timed("list_runs");
  EXPECT_EQ(first.value("error", ""), busy) << first.dump();
  EXPECT_GE(first_took, 900ms);
  // Commands a few seconds apart, as a user switching settings tabs: each
  // one answers at once, also past the first few seconds.
  const char* commands[] = {"get_notes", "add_note", "list_runs"};
  for (const char* cmd : commands) {
    std::this_thread::sleep_for(3500ms);  // the user's pace, not a wait for anything
    SCOPED_TRACE(cmd);
    auto [a, took] =
        timed(cmd, std::string(cmd) == "add_note" ? OJson{{"note", "mine"}} : OJson::object());
    EXPECT_EQ(a.value("ok", true), false) << a.dump();
    EXPECT_EQ(a.value("error", ""), busy);
    EXPECT_LE(took, 300ms) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
  }
  ASSERT_EQ(locker.run("COMMIT;\nSELECT 'done';\n", "done\n"), "done\n");
  auto [after, after_took] = timed("get_notes");
  EXPECT_EQ(after.value("ok", false), true) << after.dump();
  EXPECT_EQ(after["result"], OJson::array({"before", "theirs"}));
  EXPECT_LE(after_took, 300ms);
  EXPECT_EQ(result("add_note", {{"note", "mine"}}), nullptr);
  EXPECT_EQ(sql("SELECT content FROM notes ORDER BY id;"), "before\ntheirs\nmine\n");
}

// A lock that lets reads through (another program's write transaction):
// reads answer, a write gives up once after a second and the later writes at
// once, however many reads go through meanwhile.
TEST_F(StoreTest, AWritersLockIsStillTriedOnceAfterReadsWentThrough) {
  using namespace std::chrono_literals;
  using Clock = std::chrono::steady_clock;
  result("add_note", {{"note", "before"}});
  Sqlite3Program locker(db_file());
  ASSERT_TRUE(locker.started());
  ASSERT_EQ(locker.run("BEGIN IMMEDIATE;\nINSERT INTO notes (content) VALUES ('theirs');\n"
                       "SELECT 'locked';\n",
                       "locked\n"),
            "locked\n");
  const std::string busy =
      "The local store is busy: another program has quillark.db open. Try again.";
  auto t0 = Clock::now();
  EXPECT_EQ(error("add_note", {{"note", "one"}}), busy);
  EXPECT_GE(Clock::now() - t0, 900ms);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(result("get_notes"), OJson::array({"before"}));
    t0 = Clock::now();
    EXPECT_EQ(error("add_note", {{"note", "two"}}), busy);
    EXPECT_LE(Clock::now() - t0, 300ms);
  }
  ASSERT_EQ(locker.run("COMMIT;\nSELECT 'done';\n", "done\n"), "done\n");
  EXPECT_EQ(result("add_note", {{"note", "mine"}}), nullptr);
  EXPECT_EQ(result("get_notes"), OJson::array({"before", "theirs", "mine"}));
}

// The store damaged in the middle while nothing runs: the first command of
// the next start finds it, keeps the bytes beside it, says so through
// get_store_problem (the readiness drop-down and the settings panel show
// that text) and in the log, and works on a fresh store holding every run
// that still reads.
TEST_F(StoreTest, ADamagedStoreIsKeptToldAndReplacedByItsReadableRows) {
  EXPECT_EQ(result("get_store_problem"), nullptr);
  const std::string inserts =
      "INSERT INTO runs (prompt, response) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
      "FROM n WHERE i < 1500) SELECT 'prompt ' || i || ' ' || "
      "replace(hex(zeroblob(150)), '0', 'p'), 'answer' FROM n;\n";
  sql(inserts);
  host_.close_input();
  ASSERT_TRUE(host_.wait_exit(std::chrono::seconds(30)));
  const auto size = std::filesystem::file_size(db_file());
  {
    std::fstream f(db_file(), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(size / 2));
    const std::string junk(8192, '\x5a');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  const std::string damaged = testing_support::read_file(db_file());
  // What reads, one run at a time, before the launcher sees it (in parts:
  // the program's input is read through a pipe).
  std::set<std::int64_t> readable;
  for (int from = 1; from <= 1500; from += 300) {
    std::string lookups;
    for (int i = from; i < from + 300; ++i) {
      lookups += "SELECT id FROM runs WHERE id = " + std::to_string(i) + ";\n";
    }
    platform::RunOptions options;
    options.stdin_text = lookups;
    auto looked = platform::run_process({"sqlite3", "-batch", db_file().string()}, options);
    ASSERT_TRUE(looked.ok()) << looked.error();
    std::istringstream lines(looked->out);
    for (std::string line; std::getline(lines, line);) readable.insert(std::stoll(line));
  }
  ASSERT_LT(readable.size(), 1500u);

  // The next start.
  HostProcess next(home_.path());
  const auto call = [&](const std::string& cmd, OJson args = OJson::object()) {
    auto answer = next.call(cmd, std::move(args));
    EXPECT_EQ(answer["ok"], true) << cmd << ": " << answer.dump();
    return answer.contains("result") ? answer["result"] : OJson();
  };
  std::set<std::int64_t> kept;
  for (const auto& r : call("list_runs", {{"limit", -1}}))
    kept.insert(dig(r, {"id"}).get<std::int64_t>());
  EXPECT_TRUE(std::includes(kept.begin(), kept.end(), readable.begin(), readable.end()))
      << readable.size() << " readable, " << kept.size() << " kept";
  std::vector<std::filesystem::path> copies;
  for (const auto& e : std::filesystem::directory_iterator(home_.app_folder())) {
    if (e.path().filename().string().starts_with("quillark.db.damaged-"))
      copies.push_back(e.path());
  }
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_TRUE(testing_support::read_file(copies[0]) == damaged)
      << "the copy is not the damaged file";
  const OJson problem = call("get_store_problem");
  ASSERT_TRUE(problem.is_string()) << problem.dump();
  EXPECT_THAT(problem.get<std::string>(), StartsWith("quillark.db is damaged ("));
  EXPECT_THAT(problem.get<std::string>(),
              testing::HasSubstr("the damaged file is kept as " + copies[0].string()));
  EXPECT_THAT(problem.get<std::string>(),
              testing::HasSubstr(std::to_string(kept.size()) + " readable rows were moved"));
  const std::string log = testing_support::read_file(home_.app_folder() / "logs/quillark.log");
  EXPECT_THAT(log, testing::HasSubstr("[WARN] " + problem.get<std::string>()));
  // The store works on.
  call("add_note", {{"note", "after"}});
  EXPECT_EQ(call("get_notes"), OJson::array({"after"}));
  std::cout << "runs: 1500 stored, " << readable.size() << " readable, " << kept.size()
            << " kept\n";
}

}  // namespace
