// A damaged store file: kept byte for byte beside it, told once, and
// replaced by a fresh file holding every row SQLite could still read.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "db/db.h"
#include "support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::StartsWith;
using testing_support::read_file;
using testing_support::TempHome;
using testing_support::write_file;

// Matches on the name prefix alone and returns paths in whatever order the iterator yields them,
// so callers check that there is exactly one before using the first. The folder must exist: this
// form of directory_iterator throws if it does not.
std::vector<fs::path> copies_in(const fs::path& folder) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (e.path().filename().string().starts_with("quillark.db.damaged-")) out.push_back(e.path());
  }
  return out;
}

// Collects the damage log in logged_, so a test can check both the wording and how often the store
// reported. The callback holds this and must not outlive the fixture.
class DamageTest : public testing::Test {
 protected:
  DamageTest() {
    db::set_store_damage_log([this](std::string_view line) { logged_.emplace_back(line); });
  }
  // Swaps in an empty callback before logged_ is destroyed; otherwise a later report would write
  // into a dead fixture.
  ~DamageTest() override { db::set_store_damage_log({}); }
  fs::path file() const { return home_.app_folder() / "quillark.db"; }

  TempHome home_;
  std::vector<std::string> logged_;
};

TEST_F(DamageTest, AFileThatIsNoDatabaseIsKeptAndAFreshStoreTakesItsPlace) {
  // The damaged file is planted before any store call has run, so the test makes the folder
  // itself.
  fs::create_directories(home_.app_folder());
  // An SQLite file starts with a fixed header string. A file of nothing but x lacks it, which
  // leads to the finding "file is not a database".
  const std::string bytes(4096, 'x');
  write_file(file(), bytes);
  ASSERT_TRUE(db::add_note("after").ok());
  const auto copies = copies_in(home_.app_folder());
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(read_file(copies[0]), bytes);
  // Masks out the owner bits, so the check fails as soon as group or others hold a single
  // permission on the copy.
  EXPECT_EQ(fs::status(copies[0]).permissions() & (fs::perms::group_all | fs::perms::others_all),
            fs::perms::none);
  auto d = db::store_damage();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->finding, "file is not a database");
  ASSERT_TRUE(d->kept_as.ok());
  EXPECT_EQ(*d->kept_as, copies[0]);
  // The fallback of -1 keeps a missing count from passing as zero moved rows.
  EXPECT_EQ(d->moved.value_or(-1), 0);
  ASSERT_EQ(logged_.size(), 1u);
  EXPECT_THAT(logged_[0], HasSubstr(copies[0].string()));
  EXPECT_THAT(logged_[0], StartsWith("quillark.db is damaged (file is not a database); "));
  EXPECT_EQ(db::get_notes().value_or(std::vector<std::string>{}),
            std::vector<std::string>{"after"});
  // Told once: later operations find a sound store.
  ASSERT_TRUE(db::add_note("again").ok());
  EXPECT_EQ(logged_.size(), 1u);
}

// 8 KB overwritten in the middle of a store of 2,000 runs, with notes,
// audit rows and triggers: the copy is byte-identical to the damaged file,
// every row SQLite can still read is in the fresh store with the same
// values, ids go on above the highest one, and the store works on.
TEST_F(DamageTest, AStoreDamagedInTheMiddleKeepsEveryRowThatStillReads) {
  constexpr int kRuns = 2000;
  {
    auto c = db::open();
    ASSERT_TRUE(c.ok()) << c.error();
    // One transaction around all the inserts; without it, SQLite would commit each of them
    // separately.
    ASSERT_TRUE(c->execute("BEGIN").ok());
    for (int i = 1; i <= kRuns; ++i) {
      const std::string n = std::to_string(i);
      // The 300 padding characters bring the runs to more than 600,000 bytes, so 8 KB of damage
      // can only hit a small share of them.
      ASSERT_TRUE(c->execute("INSERT INTO runs (prompt, response, steps_json, provider, model) "
                             "VALUES (?1, ?2, '[]', 'ollama', 'llama3.1')",
                             "prompt " + n + std::string(300, 'p'), "answer " + n)
                      .ok());
      // 2000 / 40 gives 50 notes and 2000 / 10 gives 200 audit rows, the totals printed at the
      // end.
      if (i % 40 == 0) {
        ASSERT_TRUE(c->execute("INSERT INTO notes (content) VALUES (?1)", n).ok());
      }
      if (i % 10 == 0) {
        ASSERT_TRUE(c->execute("INSERT INTO audit_log (tool, args_summary, decision, server, ok) "
                               "VALUES ('echo', ?1, 'auto', NULL, 1)",
                               n)
                        .ok());
      }
    }
    ASSERT_TRUE(
        c->execute(
             "INSERT INTO triggers (id, name, kind, payload) VALUES ('t1', 'n', 'prompt', 'p')")
            .ok());
    ASSERT_TRUE(c->execute("COMMIT").ok());
  }
  // The damage: 8 KB of another program's bytes in the middle of the file.
  const auto size = fs::file_size(file());
  {
    // Opening with in and out together keeps the existing contents; out alone would truncate the
    // file to nothing.
    std::fstream f(file(), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(size / 2));
    const std::string junk(8192, '\x5a');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  // Taken before the next store operation, which moves the damaged file aside.
  const std::string damaged = read_file(file());
  // What still reads, one lookup at a time, on a scratch copy.
  const fs::path scratch = home_.path() / "scratch.db";
  fs::copy_file(file(), scratch);
  std::map<std::int64_t, std::string> readable;
  {
    auto c = db::open_at(scratch);
    ASSERT_TRUE(c.ok()) << c.error();
    // A separate lookup per id means that a bad page costs only the ids that need it, where a full
    // scan would stop at the first error.
    for (int id = 1; id <= kRuns; ++id) {
      auto s = c->prepare("SELECT prompt || '|' || response FROM runs WHERE id = ?1");
      ASSERT_TRUE(s.ok());
      ASSERT_TRUE(s->bind(1, std::int64_t{id}).ok());
      auto row = s->step();
      // A failed step and a missing row both leave the id out of the map.
      if (row.ok() && *row) readable[id] = s->text(0).value_or("?");
    }
  }
  // Guards the test itself: fewer than 2000 readable runs shows the damage hit the table, and more
  // than 1800 shows that enough is left to rescue.
  ASSERT_LT(readable.size(), static_cast<std::size_t>(kRuns)) << "the damage hit no run";
  ASSERT_GT(readable.size(), static_cast<std::size_t>(kRuns) * 9 / 10);

  // The first operation on the store since the overwrite, and so the one that has to notice the
  // damage. A limit of -1 lists every run.
  auto runs = db::list_runs(-1);
  ASSERT_TRUE(runs.ok()) << runs.error();
  const auto copies = copies_in(home_.app_folder());
  ASSERT_EQ(copies.size(), 1u);
  // Compared inside EXPECT_TRUE so that a mismatch prints the message and not two binary files.
  EXPECT_TRUE(read_file(copies[0]) == damaged) << "the copy differs from the damaged file";
  auto d = db::store_damage();
  ASSERT_TRUE(d);
  EXPECT_FALSE(d->finding.empty());
  EXPECT_TRUE(d->rows_unread);
  ASSERT_EQ(logged_.size(), 1u);
  EXPECT_THAT(logged_[0], HasSubstr(d->finding));
  EXPECT_THAT(logged_[0], HasSubstr(copies[0].string()));

  std::map<std::int64_t, std::string> kept;
  // Joined with the same bar as in the SQL above, so the two maps compare directly.
  for (const auto& r : *runs) kept[r.id] = r.prompt + "|" + r.response;
  // Checked in one direction only: the fresh store may hold more runs than the single lookups
  // found, but not fewer.
  for (const auto& [id, text] : readable) {
    auto it = kept.find(id);
    ASSERT_NE(it, kept.end()) << "run " << id << " read but was not kept";
    EXPECT_EQ(it->second, text) << id;
  }
  std::cout << "runs: " << kRuns << " stored, " << readable.size() << " readable one by one, "
            << kept.size() << " kept; moved rows " << d->moved.value_or(-1) << "\n";
  // The fresh store is sound and ids go on above the highest one.
  std::int64_t triggers = -1;
  {
    auto c = db::open();
    ASSERT_TRUE(c.ok()) << c.error();
    auto check = c->prepare("PRAGMA integrity_check");
    ASSERT_TRUE(check.ok());
    ASSERT_TRUE(check->step().value_or(false));
    EXPECT_EQ(check->text(0).value_or("?"), "ok");
    auto count = c->prepare("SELECT count(*) FROM triggers");
    ASSERT_TRUE(count.ok());
    ASSERT_TRUE(count->step().value_or(false));
    triggers = count->integer(0).value_or(-1);
  }
  ASSERT_TRUE(db::save_run("new", "one", "[]", "p", "m").ok());
  auto newest = db::list_runs(1);
  ASSERT_TRUE(newest.ok());
  // The new run gets id 2001, even though some of the 2000 runs may be gone.
  EXPECT_EQ(newest->at(0).id, kRuns + 1);
  const auto notes = db::get_notes().value_or(std::vector<std::string>{}).size();
  const auto audit = db::get_audit_log(-1).value_or(std::vector<db::AuditEntry>{}).size();
  std::cout << "notes kept " << notes << " of 50, audit rows kept " << audit
            << " of 200, triggers kept " << triggers << " of 1\n";
  // The reported count has to equal the rows found in all four tables. kept was filled before
  // save_run, so the new run is not part of the sum.
  EXPECT_EQ(static_cast<std::int64_t>(kept.size() + notes + audit) + triggers,
            d->moved.value_or(-1));
  EXPECT_EQ(logged_.size(), 1u);
}

}  // namespace
