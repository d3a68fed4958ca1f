/*
 * Tests the coroutine lock for fairness, exclusion and non-blocking attempts. Ownership lives in
 * the guard that lock() or try_lock() returns, and ends when the guard is released or destroyed.
 * The first test uses one thread to make the order predictable, the second uses four workers to
 * provoke overlap.
 */
#include "core/async_lock.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <future>
#include <vector>

#include "core/runtime.h"

namespace core {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

TEST(AsyncLock, GrantsInRequestOrder) {
  // One thread: the coroutines ask in the order they were spawned.
  asio::io_context io;
  AsyncLock lock;
  std::vector<int> order;
  // The coroutine reaches its captures through this lambda object, so the lambda has to live until
  // io.run() returns.
  auto holder = [&]() -> asio::awaitable<void> {
    auto g = co_await lock.lock();
    // Keeps the lock for 20 ms so that all twenty waiters are queued before the first one is
    // granted.
    asio::steady_timer t(io, 20ms);
    co_await t.async_wait(asio::use_awaitable);
  };
  auto waiter = [&](int n) -> asio::awaitable<void> {
    auto g = co_await lock.lock();
    order.push_back(n);
    asio::steady_timer t(io, 1ms);
    co_await t.async_wait(asio::use_awaitable);
  };
  asio::co_spawn(io, holder(), asio::detached);
  for (int i = 0; i < 20; ++i) asio::co_spawn(io, waiter(i), asio::detached);
  io.run();
  std::vector<int> want;
  for (int i = 0; i < 20; ++i) want.push_back(i);
  EXPECT_EQ(order, want);
}

TEST(AsyncLock, ExcludesAcrossWorkerThreads) {
  Runtime runtime(4);
  AsyncLock lock;
  int counter = 0;  // deliberately unsynchronised but for the lock
  int inside = 0;
  int most_inside = 0;
  auto worker = [&]() -> asio::awaitable<void> {
    for (int i = 0; i < 20; ++i) {
      auto g = co_await lock.lock();
      most_inside = std::max(most_inside, ++inside);
      // Read, suspend, then write: if two workers overlapped, one increment would be lost and the
      // total would fall short of 10 * 20 = 200.
      const int seen = counter;
      asio::steady_timer t(co_await asio::this_coro::executor, 50us);
      co_await t.async_wait(asio::use_awaitable);
      counter = seen + 1;
      --inside;
    }
  };
  std::vector<std::future<void>> all;
  for (int i = 0; i < 10; ++i) {
    all.push_back(asio::co_spawn(runtime.executor(), worker(), asio::use_future));
  }
  for (auto& f : all) f.get();
  EXPECT_EQ(counter, 200);
  EXPECT_EQ(most_inside, 1);
  EXPECT_TRUE(lock.try_lock().owns());
}

TEST(AsyncLock, TryLockFailsWhileHeld) {
  AsyncLock lock;
  auto g = lock.try_lock();
  ASSERT_TRUE(g.owns());
  // The failed attempt yields a guard that owns nothing, and its destruction must not free the
  // lock held by g.
  EXPECT_FALSE(lock.try_lock().owns());
  g.release();
  EXPECT_TRUE(lock.try_lock().owns());
}

}  // namespace
}  // namespace core
