// Pending approvals: a tool call waiting for the user's yes or no. The
// registry is shared by every run and command; any thread. Its lock is held
// for one insert or removal only; the waiting run awaits its own one-shot
// channel, so an answer from the main thread never waits behind the run.
#pragma once

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace agent {

namespace asio = boost::asio;

// Carries one boolean, from the thread that answers to the waiting run.
using ApprovalReply = asio::experimental::concurrent_channel<void(boost::system::error_code, bool)>;

// How long a run waits for the user before the call counts as rejected.
inline constexpr std::chrono::seconds kApprovalTimeout{120};

class ApprovalRegistry {
 public:
  struct Pending {
    std::string id;                        // "appr-{n}", n from 1, never reused
    std::shared_ptr<ApprovalReply> reply;  // the receiving end; bound to `executor`
  };

  // A new pending approval whose reply is delivered on `executor` (the
  // waiting run's).
  Pending add(const asio::any_io_executor& executor);
  // Forgets the approval if it is still pending.
  void remove(const std::string& id);
  // respond_approval: answers and forgets a pending approval; an unknown or
  // already answered id changes nothing.
  void respond(const std::string& id, bool approved);
  // Nobody is left to answer (the host's input has ended): every pending
  // approval is answered as not approved, and so is every later one, at once.
  void refuse_all();

 private:
  std::atomic<std::uint64_t> next_{1};
  std::mutex mutex_;
  bool refusing_ = false;  // guarded by mutex_
  std::map<std::string, std::shared_ptr<ApprovalReply>> pending_;
};

// Waits for the reply at most `timeout`: the answer, or nullopt when the
// channel was closed or the time ran out. Must run on the reply's executor.
asio::awaitable<std::optional<bool>> wait_for_reply(ApprovalReply& reply,
                                                    std::chrono::milliseconds timeout);

}  // namespace agent
