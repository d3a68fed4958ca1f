/*
 * Runs a real file watcher on a temporary folder and checks which paths it reports. The watcher
 * calls the handler made by the recorder, which stores the paths under a mutex and wakes the test
 * waiting in wait_for_path. Stored paths pile up until clear(), so a test that expects the same
 * path twice has to clear in between. A watch must be in place before the change it should report,
 * and tests that expect silence sleep for a fixed time and then look at the event count.
 */
#include "platform/file_watcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::write_file;

// Collects every reported path; waits for the ones a test expects.
class Recorder {
 public:
  platform::FileEventHandler handler() {
    // The lambda keeps a bare pointer to the recorder, so the recorder must outlive whatever holds
    // the handler.
    return [this](const platform::FileEvent& e) {
      std::lock_guard lock(mutex_);
      if (e.error) errors_.push_back(*e.error);
      for (const auto& p : e.paths) paths_.push_back(p);
      // Counted even when an event carries no paths, so events() == 0 is a stricter check than an
      // empty path list.
      ++events_;
      cv_.notify_all();
    };
  }
  bool wait_for_path(const fs::path& p, std::chrono::milliseconds timeout = 5s) {
    std::unique_lock lock(mutex_);
    // The predicate runs before the first sleep, so a path reported before this call counts at
    // once. On timeout the result is false.
    return cv_.wait_for(lock, timeout, [&] {
      for (const auto& q : paths_)
        if (q == p) return true;
      return false;
    });
  }
  int events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<fs::path> paths() {
    std::lock_guard lock(mutex_);
    return paths_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    paths_.clear();
    events_ = 0;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<fs::path> paths_;
  std::vector<std::string> errors_;
  int events_ = 0;
};

class FileWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = home_.path() / "watched";
    fs::create_directories(root_);
    auto w = platform::create_file_watcher(recorder_.handler());
    ASSERT_TRUE(w.ok()) << w.error();
    watcher_ = std::move(w).value();
  }

  // Members are destroyed in reverse order: the watcher goes first, then the recorder its handler
  // points to, and the temporary folder last. Keep watcher_ at the end.
  testing_support::TempHome home_;
  fs::path root_;
  Recorder recorder_;
  std::unique_ptr<platform::FileWatcher> watcher_;
};

TEST_F(FileWatcherTest, ReportsEachKindOfChange) {
  write_file(root_ / "existing.txt", "old");
  fs::create_directories(home_.path() / "outside");
  write_file(home_.path() / "outside" / "incoming.txt", "x");
  ASSERT_TRUE(watcher_->watch(root_).ok());

  struct Case {
    const char* name;
    std::function<void()> change;
    fs::path want;
  };
  // The cases run in order on one folder and build on each other: new.txt is created, renamed to
  // renamed.txt, then moved out under that name. Moving or dropping a case breaks the later ones.
  const std::vector<Case> cases = {
      {"create", [&] { write_file(root_ / "new.txt", "n"); }, root_ / "new.txt"},
      {"modify", [&] { std::ofstream(root_ / "existing.txt", std::ios::app) << "more"; },
       root_ / "existing.txt"},
      {"attribute", [&] { fs::permissions(root_ / "existing.txt", fs::perms::owner_read); },
       root_ / "existing.txt"},
      {"rename within", [&] { fs::rename(root_ / "new.txt", root_ / "renamed.txt"); },
       root_ / "renamed.txt"},
      {"move out", [&] { fs::rename(root_ / "renamed.txt", home_.path() / "gone.txt"); },
       root_ / "renamed.txt"},
      {"move in",
       [&] { fs::rename(home_.path() / "outside" / "incoming.txt", root_ / "incoming.txt"); },
       root_ / "incoming.txt"},
      {"delete", [&] { fs::remove(root_ / "incoming.txt"); }, root_ / "incoming.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, the delete case would pass on the report left by "move in", since both wait
    // for incoming.txt.
    recorder_.clear();
    c.change();
    EXPECT_TRUE(recorder_.wait_for_path(c.want));
  }
}

TEST_F(FileWatcherTest, FollowsFoldersCreatedLater) {
  ASSERT_TRUE(watcher_->watch(root_).ok());
  fs::create_directories(root_ / "sub");
  ASSERT_TRUE(recorder_.wait_for_path(root_ / "sub"));
  write_file(root_ / "sub" / "later.txt", "x");
  EXPECT_TRUE(recorder_.wait_for_path(root_ / "sub" / "later.txt"));

  // A deep tree made at once: what appeared before each watch is found by the scan.
  fs::create_directories(root_ / "a" / "b" / "c");
  write_file(root_ / "a" / "b" / "c" / "deep.txt", "x");
  EXPECT_TRUE(recorder_.wait_for_path(root_ / "a" / "b" / "c" / "deep.txt"));
  // deep.txt may have been found by a scan; a second file written after the clear shows that the
  // new folder itself is being watched.
  recorder_.clear();
  write_file(root_ / "a" / "b" / "c" / "deeper.txt", "x");
  EXPECT_TRUE(recorder_.wait_for_path(root_ / "a" / "b" / "c" / "deeper.txt"));

  // A folder moved in from outside is watched under its new name.
  fs::create_directories(home_.path() / "elsewhere" / "inner");
  fs::rename(home_.path() / "elsewhere", root_ / "arrived");
  // Waits for the inner folder, which was made before the move, so the contents of an arriving
  // tree must be reported too.
  ASSERT_TRUE(recorder_.wait_for_path(root_ / "arrived" / "inner"));
  write_file(root_ / "arrived" / "inner" / "f.txt", "x");
  EXPECT_TRUE(recorder_.wait_for_path(root_ / "arrived" / "inner" / "f.txt"));
}

TEST_F(FileWatcherTest, WatchesExistingSubfoldersAndSingleFiles) {
  fs::create_directories(root_ / "x" / "y");
  write_file(home_.path() / "single.txt", "s");
  ASSERT_TRUE(watcher_->watch(root_).ok());
  // This file lies beside the watched folder, not in it, so its report can come only from this
  // second watch.
  ASSERT_TRUE(watcher_->watch(home_.path() / "single.txt").ok());
  write_file(root_ / "x" / "y" / "f.txt", "x");
  EXPECT_TRUE(recorder_.wait_for_path(root_ / "x" / "y" / "f.txt"));
  std::ofstream(home_.path() / "single.txt", std::ios::app) << "more";
  EXPECT_TRUE(recorder_.wait_for_path(home_.path() / "single.txt"));
}

TEST_F(FileWatcherTest, ReadingReportsNothing) {
  write_file(root_ / "f.txt", "content");
  fs::create_directories(root_ / "sub");
  ASSERT_TRUE(watcher_->watch(root_).ok());
  // Gives anything reported just after watch() time to arrive, so that the clear removes it.
  std::this_thread::sleep_for(100ms);
  recorder_.clear();
  EXPECT_EQ(testing_support::read_file(root_ / "f.txt"), "content");
  for (const auto& e : fs::recursive_directory_iterator(root_)) (void)e.path();
  (void)fs::status(root_ / "f.txt");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(recorder_.events(), 0) << recorder_.paths().size() << " paths reported";
}

TEST_F(FileWatcherTest, RefusesPathsThatCannotBeWatched) {
  auto missing = watcher_->watch(home_.path() / "no-such-folder");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  // No shell is involved, so watch() gets the ~ as written and has to refuse it.
  EXPECT_FALSE(watcher_->watch("~/watched").ok());
}

TEST_F(FileWatcherTest, StopsAtOnceWhenDropped) {
  ASSERT_TRUE(watcher_->watch(root_).ok());
  const auto start = std::chrono::steady_clock::now();
  // Destroying the watcher must end it within 200 ms, and the handler must not be called for the
  // write that follows.
  watcher_.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 200ms);
  recorder_.clear();
  write_file(root_ / "after.txt", "x");
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(recorder_.events(), 0);
}

}  // namespace
