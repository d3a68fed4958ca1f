/*
 * Runs the real TriggerEngine on a thread pool and checks its timing and message handling through
 * counters. The injected functions count store reads, watchers made and firings, and keep the
 * latest event handler so that a test can act as the watcher. The engine works on other threads,
 * so tests poll with a time limit instead of expecting a result right after a call. Each test
 * stops the runtime before its counters go away.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/runtime.h"
#include "triggers/triggers.h"

namespace {

using namespace std::chrono_literals;

// A watcher that accepts every path and lets the test report events.
class OpenWatcher : public platform::FileWatcher {
 public:
  core::Status watch(const std::filesystem::path&) override { return {}; }
};

struct Counters {
  // The engine's callbacks change these on runtime threads while the test reads them, hence the
  // atomics. The handler isn't atomic and needs the mutex.
  std::atomic<int> reads{0};
  std::atomic<int> watchers{0};
  std::atomic<int> fired{0};
  std::mutex mutex;
  platform::FileEventHandler handler;

  // Returns a copy, so the caller can run the handler without holding the lock.
  platform::FileEventHandler current_handler() {
    std::lock_guard lock(mutex);
    return handler;
  }

  triggers::EngineDeps deps() {
    return triggers::EngineDeps{
        [this]() -> core::Result<std::vector<triggers::Trigger>> {
          ++reads;
          return std::vector<triggers::Trigger>{
              {"w", "watched", "prompt", "p", std::nullopt, "/w", true}};
        },
        [this](
            platform::FileEventHandler h) -> core::Result<std::unique_ptr<platform::FileWatcher>> {
          {
            std::lock_guard lock(mutex);
            handler = std::move(h);
          }
          // Counted after the handler is stored, so a test that sees the count go up can fetch a
          // handler that is already set.
          ++watchers;
          return std::unique_ptr<platform::FileWatcher>(std::make_unique<OpenWatcher>());
        },
        [this](triggers::Trigger) { ++fired; },
    };
  }
};

template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds timeout = 3s) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(5ms);
  }
  // One last look after the deadline catches a condition that became true during the final sleep.
  return pred();
}

TEST(EngineLoopTest, TicksAtOnceThenEveryPeriodAndServesReloads) {
  core::Runtime runtime(2);
  Counters c;
  auto engine = triggers::TriggerEngine::start_with(runtime.executor(), c.deps(), 50ms);
  // One read for the first rebuild, one for the tick due at once.
  ASSERT_TRUE(eventually([&] { return c.reads >= 2; }, 500ms));
  EXPECT_EQ(c.watchers, 1);
  const int reads = c.reads;
  std::this_thread::sleep_for(500ms);
  // At 50 ms per tick, 500 ms give about ten reads. The wide range from 3 to 12 allows for a slow
  // machine but still fails if ticks stop or run freely.
  EXPECT_GE(c.reads - reads, 3);
  EXPECT_LE(c.reads - reads, 12);

  engine->reload();
  EXPECT_TRUE(eventually([&] { return c.watchers == 2; }, 500ms));
  // The runtime is declared before c and so would be destroyed after it, while the engine's
  // callbacks still point at c.
  runtime.stop();
}

TEST(EngineLoopTest, AFloodOfFileEventsStarvesNeitherTicksNorReloads) {
  core::Runtime runtime(2);
  Counters c;
  auto engine = triggers::TriggerEngine::start_with(runtime.executor(), c.deps(), 20ms);
  ASSERT_TRUE(eventually([&] { return c.watchers == 1; }));
  std::atomic<bool> stop{false};
  std::thread flood([&] {
    // The handler is fetched once and then called without a pause, so events arrive while ticks
    // and a reload are waiting for their turn.
    auto h = c.current_handler();
    while (!stop) h(platform::FileEvent{{"/w/f"}, std::nullopt});
  });
  const int reads = c.reads;
  EXPECT_TRUE(eventually([&] { return c.reads >= reads + 5; }));
  engine->reload();
  EXPECT_TRUE(eventually([&] { return c.watchers >= 2; }));
  stop = true;
  flood.join();
  EXPECT_EQ(c.fired, 1) << "one firing, then every later event fell in the quiet time";
  runtime.stop();
}

TEST(EngineLoopTest, ReloadFromManyThreadsIsSafe) {
  core::Runtime runtime(3);
  Counters c;
  auto engine = triggers::TriggerEngine::start_with(runtime.executor(), c.deps(), 1s);
  std::vector<std::thread> senders;
  for (int i = 0; i < 4; ++i) {
    senders.emplace_back([&] {
      for (int k = 0; k < 25; ++k) engine->reload();
    });
  }
  for (auto& t : senders) t.join();
  // Four threads send 25 reloads each, and with the rebuild at the start that makes 101 watchers.
  // The exact count means that no reload may be lost or merged with another.
  EXPECT_TRUE(eventually([&] { return c.watchers == 101; }));
  runtime.stop();
}

}  // namespace
