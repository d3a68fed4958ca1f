// The engine loop's mailbox: file paths from the watcher's thread and reload
// requests from the commands, with a wake-up of the waiting loop. push_* may
// be called from any thread; the rest only by the loop, on its strand.
#pragma once

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace triggers::internal {

namespace asio = boost::asio;

class Inbox : public std::enable_shared_from_this<Inbox> {
 public:
  explicit Inbox(asio::strand<asio::any_io_executor> strand);

  void push_path(std::string path);
  void push_reload();

  struct Ready {
    bool path = false;
    bool reload = false;
  };
  Ready ready();
  std::optional<std::string> take_path();
  bool take_reload();
  // Waits until `deadline` or the next push, whichever comes first.
  asio::awaitable<void> wait_until(std::chrono::steady_clock::time_point deadline);

  const asio::strand<asio::any_io_executor>& strand() const { return strand_; }

 private:
  void wake();

  asio::strand<asio::any_io_executor> strand_;
  asio::steady_timer timer_;  // touched on the strand only
  std::atomic<bool> wake_pending_{false};
  std::mutex mutex_;
  std::deque<std::string> paths_;
  std::size_t reloads_ = 0;
};

}  // namespace triggers::internal
