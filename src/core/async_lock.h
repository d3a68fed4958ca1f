// A FIFO mutual-exclusion lock for coroutines on the runtime: `co_await
// lock.lock()` suspends instead of blocking the worker thread, and waiters are
// granted the lock in the order they asked. Any thread. The lock must outlive
// every guard it hands out; a waiter has no time limit of its own.
#pragma once

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

namespace core {

class AsyncLock {
 public:
  // Releases the lock when destroyed (or on release()); move-only.
  class Guard {
   public:
    Guard() = default;
    explicit Guard(AsyncLock* lock) : lock_(lock) {}
    Guard(Guard&& o) noexcept : lock_(std::exchange(o.lock_, nullptr)) {}
    Guard& operator=(Guard&& o) noexcept {
      if (this != &o) {
        release();
        lock_ = std::exchange(o.lock_, nullptr);
      }
      return *this;
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { release(); }
    void release() {
      if (lock_ != nullptr) std::exchange(lock_, nullptr)->unlock();
    }
    bool owns() const { return lock_ != nullptr; }

   private:
    AsyncLock* lock_ = nullptr;
  };

  AsyncLock() = default;
  AsyncLock(const AsyncLock&) = delete;
  AsyncLock& operator=(const AsyncLock&) = delete;

  // Waits for the lock; resumes on the caller's executor.
  boost::asio::awaitable<Guard> lock() {
    // Free: no waiter can be queued (unlock hands over directly), so taking
    // it at once keeps the order and saves a trip through the executor.
    if (Guard g = try_lock(); g.owns()) co_return g;
    co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void()>(
        [this](auto handler) {
          enqueue(std::make_unique<WaiterImpl<decltype(handler)>>(std::move(handler)));
        },
        boost::asio::use_awaitable);
    co_return Guard(this);
  }

  // Takes the lock only when it is free at once.
  Guard try_lock() {
    std::lock_guard g(mutex_);
    if (locked_) return Guard();
    locked_ = true;
    return Guard(this);
  }

 private:
  // A suspended lock() call; resuming posts it to its own executor.
  struct WaiterBase {
    virtual ~WaiterBase() = default;
    virtual void resume() = 0;
  };
  template <class Handler>
  struct WaiterImpl final : WaiterBase {
    explicit WaiterImpl(Handler h) : handler(std::move(h)) {}
    void resume() override {
      auto ex = boost::asio::get_associated_executor(handler);
      boost::asio::post(ex, std::move(handler));
    }
    Handler handler;
  };
  using Waiter = std::unique_ptr<WaiterBase>;

  static void resume(Waiter w) { w->resume(); }

  void enqueue(Waiter w) {
    {
      std::lock_guard g(mutex_);
      if (locked_) {
        waiters_.push_back(std::move(w));
        return;
      }
      locked_ = true;
    }
    resume(std::move(w));
  }

  // Hands the lock straight to the longest waiter, so nobody can overtake it.
  void unlock() {
    Waiter next;
    {
      std::lock_guard g(mutex_);
      if (waiters_.empty()) {
        locked_ = false;
        return;
      }
      next = std::move(waiters_.front());
      waiters_.pop_front();
    }
    resume(std::move(next));
  }

  std::mutex mutex_;
  bool locked_ = false;
  std::deque<Waiter> waiters_;
};

}  // namespace core
