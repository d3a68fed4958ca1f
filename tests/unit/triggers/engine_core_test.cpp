/*
 * Drives EngineCore by hand, with made-up times and no threads, to pin down when triggers fire.
 * World stands in for the store, the watcher factory and the run starter, and records what the
 * core does with them. Tests change the table, call rebuild to renew the file watches, then pass
 * times to tick or path_changed and look at the recorded firings. Both kinds of firing use one
 * last-fired time per trigger, so the order and spacing of the calls decide the results.
 */
#include "triggers/internal/engine_core.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using triggers::Trigger;
using triggers::internal::Clock;
using triggers::internal::EngineCore;
using triggers::internal::paths_related;

Trigger interval_trigger(std::string id, std::optional<std::int64_t> secs, bool enabled = true) {
  return Trigger{id, "name " + id, "prompt", "p", secs, std::nullopt, enabled};
}

Trigger watch_trigger(std::string id, std::string path, bool enabled = true) {
  return Trigger{id, "name " + id, "prompt", "p", std::nullopt, std::move(path), enabled};
}

// The world the core sees: a trigger table, watchers that accept the paths
// listed in `watchable`, and a record of firings.
struct World {
  // The table is a Result so that a test can swap in a store error between two calls. The core
  // sees the change at its next read, because deps() hands out a function that reads this field
  // and not a fixed list.
  core::Result<std::vector<Trigger>> table = std::vector<Trigger>{};
  std::set<std::string> watchable;
  bool watcher_fails = false;
  std::vector<std::string> fired;
  std::vector<std::string> asked_to_watch;
  int watchers_alive = 0;
  int watchers_made = 0;
  // The highest number of watchers that existed at the same moment. It shows whether a rebuild
  // makes the new watcher before it drops the old one, which the final count alone can't tell.
  int max_alive = 0;
  platform::FileEventHandler handler;
  std::vector<std::string> sent;

  class FakeWatcher : public platform::FileWatcher {
   public:
    explicit FakeWatcher(World& w) : w_(w) {
      ++w_.watchers_alive;
      w_.max_alive = std::max(w_.max_alive, w_.watchers_alive);
    }
    ~FakeWatcher() override { --w_.watchers_alive; }
    core::Status watch(const std::filesystem::path& p) override {
      // The path is recorded before it is accepted or refused, so asked_to_watch also holds the
      // paths that failed.
      w_.asked_to_watch.push_back(p.string());
      if (w_.watchable.count(p.string()) == 0) return core::err("No such file or directory");
      return {};
    }

   private:
    World& w_;
  };

  // The functions returned here capture this, so the World must stay in place and outlive the core
  // that uses them.
  triggers::EngineDeps deps() {
    return triggers::EngineDeps{
        [this] { return table; },
        [this](
            platform::FileEventHandler h) -> core::Result<std::unique_ptr<platform::FileWatcher>> {
          // Failing before the count and the handler are touched means watchers_made counts only
          // watchers that were really made.
          if (watcher_fails) return core::err("Too many open files");
          ++watchers_made;
          handler = std::move(h);
          return std::unique_ptr<platform::FileWatcher>(std::make_unique<FakeWatcher>(*this));
        },
        [this](Trigger t) { fired.push_back(t.id); },
    };
  }
};

class EngineCoreTest : public ::testing::Test {
 protected:
  EngineCore& core() {
    // The core is built at first use. Its send function only records the path and doesn't pass it
    // on to path_changed, so tests call path_changed themselves with a time of their choice.
    if (!core_) core_.emplace(world_.deps(), [this](std::string p) { world_.sent.push_back(p); });
    return *core_;
  }
  Clock::time_point at(std::chrono::milliseconds ms) const { return t0_ + ms; }

  // The world is declared before the core, so it is destroyed after it. A FakeWatcher owned by the
  // core still writes to the world in its destructor.
  World world_;
  std::optional<EngineCore> core_;
  Clock::time_point t0_ = Clock::now();
};

// The tick at second 0 only notes the first sighting. With an interval of 60 the trigger is then
// due at 60 and again at 120, and the next time, 180, lies past the end of the loop. Zero and
// negative intervals don't fire at all, rather than at each tick.
TEST_F(EngineCoreTest, IntervalTriggersFireOneIntervalAfterFirstSighting) {
  struct Case {
    std::string name;
    Trigger trigger;
    std::vector<int> fires_at;  // seconds, ticking once a second from 0 to 130
  };
  std::vector<int> every_second;
  for (int s = 1; s <= 130; ++s) every_second.push_back(s);
  const std::vector<Case> cases = {
      {"sixty seconds", interval_trigger("t", 60), {60, 120}},
      {"one second", interval_trigger("t", 1), every_second},
      {"zero never", interval_trigger("t", 0), {}},
      {"negative never", interval_trigger("t", -5), {}},
      {"disabled never", interval_trigger("t", 60, false), {}},
      {"no interval never", interval_trigger("t", std::nullopt), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh world and core, so no last-fired time carries over between cases that
    // share the id t.
    World w;
    w.table = std::vector<Trigger>{c.trigger};
    EngineCore core(w.deps(), [](std::string) {});
    std::vector<int> fired_at;
    for (int s = 0; s <= 130; ++s) {
      const auto before = w.fired.size();
      core.tick(t0_ + std::chrono::seconds(s));
      if (w.fired.size() > before) fired_at.push_back(s);
    }
    EXPECT_EQ(fired_at, c.fires_at);
  }
}

// Disabling a trigger keeps its entry. It is first seen at 0 s with an interval of 10 s, stays
// silent at 10 s and 20 s while disabled, and fires at 25 s because 25 s have passed since that
// sighting. Had the entry been dropped, 25 s would count as a new first sighting.
TEST_F(EngineCoreTest, ReEnabledTriggerFiresAtNextTickWhenItsIntervalHasPassed) {
  world_.table = std::vector<Trigger>{interval_trigger("t", 10)};
  core().tick(at(0ms));
  world_.table = std::vector<Trigger>{interval_trigger("t", 10, false)};
  core().tick(at(10s));
  core().tick(at(20s));
  EXPECT_TRUE(world_.fired.empty());
  world_.table = std::vector<Trigger>{interval_trigger("t", 10)};
  core().tick(at(25s));
  EXPECT_EQ(world_.fired, std::vector<std::string>{"t"});
}

// The trigger is due at 5 s, but the table can't be read. The failed read must also leave the
// entry from 0 s alone: the tick at 6 s fires, which it wouldn't if the trigger counted as newly
// seen.
TEST_F(EngineCoreTest, AFailedStoreReadSkipsTheTick) {
  world_.table = std::vector<Trigger>{interval_trigger("t", 1)};
  core().tick(at(0ms));
  world_.table = core::err("database is locked");
  core().tick(at(5s));
  EXPECT_TRUE(world_.fired.empty());
  world_.table = std::vector<Trigger>{interval_trigger("t", 1)};
  core().tick(at(6s));
  EXPECT_EQ(world_.fired.size(), 1u);
}

TEST_F(EngineCoreTest, FileEventsWithinTwoSecondsOfAFiringAreDropped) {
  world_.watchable = {"/w"};
  world_.table = std::vector<Trigger>{watch_trigger("f", "/w")};
  core().rebuild();
  ASSERT_EQ(core().watch_count(), 1u);
  core().path_changed("/w/a", at(0ms));  // no entry yet: fires at once
  // Dropped events don't extend the quiet time. The last one of this burst comes at 1990 ms, yet
  // the event at 2000 ms fires, because the two seconds run from the firing at 0 ms. That firing
  // starts a new window, so 3999 ms is 1 ms too early.
  for (int ms = 10; ms < 2000; ms += 10)
    core().path_changed("/w/a", at(std::chrono::milliseconds(ms)));
  EXPECT_EQ(world_.fired.size(), 1u) << "a burst starts one run";
  core().path_changed("/w/b", at(2000ms));
  EXPECT_EQ(world_.fired.size(), 2u);
  core().path_changed("/w/b", at(3999ms));
  EXPECT_EQ(world_.fired.size(), 2u);
}

// The file firing at 5 s moves the next interval firing from 10 s to 15 s. The interval firing at
// 15 s in turn blocks the file event at 16 s, and the one at 17 s passes because exactly two
// seconds are enough.
TEST_F(EngineCoreTest, FileAndIntervalFiringsShareOneClock) {
  Trigger both = interval_trigger("b", 10);
  both.watch_path = "/w";
  world_.watchable = {"/w"};
  world_.table = std::vector<Trigger>{both};
  core().rebuild();
  core().tick(at(0ms));  // first sighting
  core().path_changed("/w/x", at(5s));
  EXPECT_EQ(world_.fired.size(), 1u);
  core().tick(at(10s));
  EXPECT_EQ(world_.fired.size(), 1u) << "the file firing renewed the entry";
  core().tick(at(15s));
  EXPECT_EQ(world_.fired.size(), 2u);
  core().path_changed("/w/x", at(16s));
  EXPECT_EQ(world_.fired.size(), 2u) << "an interval firing blocks file firings for 2 s";
  core().path_changed("/w/x", at(17s));
  EXPECT_EQ(world_.fired.size(), 3u);
}

// A reported folder above the watched path counts as related too, so a change reported for a
// parent isn't lost. Comparing whole components keeps docs2 apart from docs although the text
// begins the same. The paths needn't exist, as links aren't followed.
TEST(PathsRelatedTest, ComparesWholeComponentsBothWays) {
  struct Case {
    std::string name;
    std::string reported;
    std::string watched;
    bool want;
  };
  const std::vector<Case> cases = {
      {"equal", "/home/u/docs", "/home/u/docs", true},
      {"below", "/home/u/docs/a/b.txt", "/home/u/docs", true},
      {"folder above", "/home/u", "/home/u/docs", true},
      {"root above", "/", "/home/u/docs", true},
      {"sibling with same prefix", "/home/u/docs2/a", "/home/u/docs", false},
      {"shorter sibling", "/home/u/doc", "/home/u/docs", false},
      {"trailing separator", "/home/u/docs/a", "/home/u/docs/", true},
      {"doubled separator", "/home/u//docs/a", "/home/u/docs", true},
      {"other tree", "/tmp/docs", "/home/u/docs", false},
      {"letter case kept", "/home/u/Docs/a", "/home/u/docs", false},
      {"relative vs absolute", "home/u/docs", "/home/u/docs", false},
      {"no link resolving", "/home/u/link/a", "/home/u/docs", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(paths_related(c.reported, c.watched), c.want);
  }
}

// Disabled triggers, triggers without a path and blank paths don't reach the watcher. Other paths
// are passed on as written, with no trimming of the padded one and no expansion of the tilde. Five
// paths are asked for and three are accepted. The refused /missing must not fire later, even if an
// event names it.
TEST_F(EngineCoreTest, RebuildWatchesEnabledTriggersWhosePathCanBeWatched) {
  world_.watchable = {"/a", "/b", " /padded "};
  Trigger disabled = watch_trigger("off", "/a", false);
  world_.table = std::vector<Trigger>{
      watch_trigger("a", "/a"),
      watch_trigger("missing", "/missing"),
      watch_trigger("tilde", "~/a"),
      watch_trigger("blank", " \t "),
      watch_trigger("padded", " /padded "),
      disabled,
      interval_trigger("interval", 5),
      watch_trigger("b", "/b"),
  };
  core().rebuild();
  EXPECT_EQ(world_.asked_to_watch,
            (std::vector<std::string>{"/a", "/missing", "~/a", " /padded ", "/b"}));
  EXPECT_EQ(core().watch_count(), 3u);
  core().path_changed("/a/x", at(0ms));
  core().path_changed("/b", at(0ms));
  core().path_changed("/missing/x", at(0ms));
  EXPECT_EQ(world_.fired, (std::vector<std::string>{"a", "b"}));
}

TEST_F(EngineCoreTest, ReloadReplacesTheWatcherAndKeepsLastFired) {
  world_.watchable = {"/a", "/b"};
  world_.table = std::vector<Trigger>{watch_trigger("a", "/a")};
  core().rebuild();
  core().path_changed("/a", at(0ms));
  ASSERT_EQ(world_.fired.size(), 1u);

  world_.table = std::vector<Trigger>{watch_trigger("a", "/a"), watch_trigger("b", "/b")};
  core().rebuild();
  EXPECT_EQ(world_.watchers_made, 2);
  EXPECT_EQ(world_.watchers_alive, 1) << "the old watcher is dropped";
  EXPECT_EQ(world_.max_alive, 2) << "the new one is made before the old one stops";
  // The root is related to both watched paths. Trigger a fired 1 s ago, before the rebuild, and
  // stays quiet only if its entry survived; b has no entry and fires at once.
  core().path_changed("/", at(1s));  // above both
  EXPECT_EQ(world_.fired, (std::vector<std::string>{"a", "b"})) << "a is still in its quiet time";

  world_.table = std::vector<Trigger>{};
  core().rebuild();
  // At 10 s the quiet time of a is long over, so only the missing table row can explain the
  // silence.
  core().path_changed("/a", at(10s));
  EXPECT_EQ(world_.fired.size(), 2u) << "a deleted trigger no longer fires";
}

TEST_F(EngineCoreTest, NoWatcherOrNoStoreMeansNoFileTriggers) {
  world_.watchable = {"/a"};
  world_.table = std::vector<Trigger>{watch_trigger("a", "/a")};
  world_.watcher_fails = true;
  core().rebuild();
  EXPECT_EQ(core().watch_count(), 0u);
  world_.watcher_fails = false;
  world_.table = core::err("database is locked");
  core().rebuild();
  EXPECT_EQ(core().watch_count(), 0u);
  // The one watcher comes from the second rebuild, which makes it even though the store read
  // fails. The first attempt failed in the factory and wasn't counted.
  EXPECT_EQ(world_.watchers_made, 1);
}

// Even with an empty table a rebuild makes a watcher and hands over its handler. An event with two
// paths becomes two messages in order, and an event that carries only an error sends nothing.
TEST_F(EngineCoreTest, TheWatcherHandlerSendsEachPathAndDropsErrors) {
  core().rebuild();
  ASSERT_TRUE(world_.handler);
  world_.handler(platform::FileEvent{{"/a/1", "/a/2"}, std::nullopt});
  world_.handler(platform::FileEvent{{}, std::string("queue overflowed")});
  EXPECT_EQ(world_.sent, (std::vector<std::string>{"/a/1", "/a/2"}));
}

}  // namespace
