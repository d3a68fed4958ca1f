#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "db/db.h"
#include "support/temp_home.h"

namespace {

// Many connections at once, separated only by SQLite's file locks and the
// busy time-out: no row may be lost and no call may fail.
TEST(StoreConcurrency, WritersAndAListerLoseNothing) {
  testing_support::TempHome home;
  constexpr int kWriters = 5;
  constexpr int kRowsEach = 30;
  std::mutex errors_mutex;
  std::vector<std::string> errors;
  auto note_error = [&](const std::string& e) {
    std::lock_guard lock(errors_mutex);
    errors.push_back(e);
  };

  std::atomic<bool> writing{true};
  std::atomic<int> lists{0};
  // The first writers race on creating the file and its tables, too.
  std::thread lister([&] {
    while (writing.load()) {
      auto log = db::get_audit_log(-1);
      if (!log.ok()) note_error("list: " + log.error());
      ++lists;
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < kRowsEach; ++i) {
        const std::string tool = "w" + std::to_string(w) + "-" + std::to_string(i);
        auto r = db::append_audit(tool, "{}", "auto", std::nullopt, true);
        if (!r.ok()) note_error("write " + tool + ": " + r.error());
      }
    });
  }
  for (auto& t : writers) t.join();
  writing = false;
  lister.join();

  EXPECT_TRUE(errors.empty()) << errors.size() << " errors, first: " << errors.front();
  EXPECT_GT(lists.load(), 0);
  auto log = db::get_audit_log(-1);
  ASSERT_TRUE(log.ok()) << log.error();
  std::set<std::string> tools;
  for (const auto& e : *log) tools.insert(e.tool);
  EXPECT_EQ(log->size(), static_cast<std::size_t>(kWriters * kRowsEach));
  EXPECT_EQ(tools.size(), static_cast<std::size_t>(kWriters * kRowsEach));
}

// A thread that waits only a second for another program's lock still waits
// as long as before (up to 5 s) for a lock that one of this process's own
// connections holds: the lock is released after 1.5 s and the read succeeds.
TEST(StoreConcurrency, AShortOutsideWaitStillWaitsForOurOwnLocks) {
  using namespace std::chrono_literals;
  testing_support::TempHome home;
  ASSERT_TRUE(db::add_note("n").ok());
  db::set_outside_lock_wait(1s);
  std::atomic<bool> locked{false};
  std::thread holder([&] {
    auto own = db::open();
    ASSERT_TRUE(own.ok()) << own.error();
    ASSERT_TRUE(own->execute("BEGIN EXCLUSIVE").ok());
    locked = true;
    std::this_thread::sleep_for(1500ms);  // holds the lock this long, on purpose
    EXPECT_TRUE(own->execute("COMMIT").ok());
  });
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!locked && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_TRUE(locked);
  const auto t0 = std::chrono::steady_clock::now();
  auto notes = db::get_notes();
  const auto waited = std::chrono::steady_clock::now() - t0;
  holder.join();
  db::set_outside_lock_wait(5s);
  ASSERT_TRUE(notes.ok()) << notes.error();
  EXPECT_EQ(*notes, std::vector<std::string>{"n"});
  EXPECT_GE(waited, 1s);
}

}  // namespace
