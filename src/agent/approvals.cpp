/*
 * Pairs a tool call that waits for a decision with the thread that answers it, through a channel
 * that holds one reply. The waiting run registers with add and then suspends in wait_for_reply,
 * while respond or refuse_all takes the entry out of the shared map and sends the boolean. Taking
 * the entry out under the mutex decides who answers, so a second answer finds nothing.
 */
#include "agent/internal/approvals.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "agent/agent.h"

namespace agent {

ApprovalRegistry::Pending ApprovalRegistry::add(const asio::any_io_executor& executor) {
  const std::uint64_t n = next_.fetch_add(1);
  Pending p{"appr-" + std::to_string(n), std::make_shared<ApprovalReply>(executor, 1)};
  // The counter never repeats an id, so nothing is replaced here.
  {
    std::lock_guard lock(mutex_);
    if (refusing_) {
      // The channel's one slot keeps this reply, so a wait that starts later still reads it at
      // once.
      p.reply->try_send(boost::system::error_code{}, false);
      return p;
    }
    pending_.emplace(p.id, p.reply);
  }
  return p;
}

void ApprovalRegistry::remove(const std::string& id) {
  std::lock_guard lock(mutex_);
  pending_.erase(id);
}

void ApprovalRegistry::respond(const std::string& id, bool approved) {
  std::shared_ptr<ApprovalReply> reply;
  {
    std::lock_guard lock(mutex_);
    auto it = pending_.find(id);
    if (it == pending_.end()) return;
    reply = std::move(it->second);
    pending_.erase(it);
  }
  // The one slot is free (each approval is answered once); a receiver that
  // has gone simply never reads it.
  reply->try_send(boost::system::error_code{}, approved);
}

void ApprovalRegistry::refuse_all() {
  std::map<std::string, std::shared_ptr<ApprovalReply>> pending;
  {
    std::lock_guard lock(mutex_);
    // Set in the same locked step as the swap, so a concurrent add either lands in the swapped map
    // or sees the flag.
    refusing_ = true;
    pending.swap(pending_);
  }
  for (auto& [id, reply] : pending) reply->try_send(boost::system::error_code{}, false);
}

namespace internal {

asio::awaitable<std::optional<bool>> wait_for_reply(ApprovalReply& reply,
                                                    std::chrono::milliseconds timeout) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(co_await asio::this_coro::executor, timeout);
  auto outcome = co_await (reply.async_receive(asio::as_tuple(asio::use_awaitable)) ||
                           timer.async_wait(asio::as_tuple(asio::use_awaitable)));
  // Index 0 is the receive; a timer that finishes first cancels it.
  if (outcome.index() != 0) co_return std::nullopt;
  auto [ec, approved] = std::get<0>(outcome);
  if (ec) co_return std::nullopt;
  co_return approved;
}

}  // namespace internal

}  // namespace agent
