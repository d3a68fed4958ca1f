#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <random>

#include "core/runtime.h"
#include "triggers/internal/engine_core.h"
#include "triggers/internal/inbox.h"
#include "triggers/triggers.h"

namespace triggers {
namespace internal {

Inbox::Inbox(asio::strand<asio::any_io_executor> strand)
    : strand_(std::move(strand)), timer_(strand_) {}

void Inbox::push_path(std::string path) {
  {
    std::lock_guard lock(mutex_);
    paths_.push_back(std::move(path));
  }
  wake();
}

void Inbox::push_reload() {
  {
    std::lock_guard lock(mutex_);
    ++reloads_;
  }
  wake();
}

// One posted wake-up at a time: a burst of pushes costs one cancel.
void Inbox::wake() {
  if (wake_pending_.exchange(true)) return;
  asio::post(strand_, [self = shared_from_this()] {
    self->wake_pending_ = false;
    self->timer_.cancel();
  });
}

Inbox::Ready Inbox::ready() {
  std::lock_guard lock(mutex_);
  return Ready{!paths_.empty(), reloads_ > 0};
}

std::optional<std::string> Inbox::take_path() {
  std::lock_guard lock(mutex_);
  if (paths_.empty()) return std::nullopt;
  std::string p = std::move(paths_.front());
  paths_.pop_front();
  return p;
}

bool Inbox::take_reload() {
  std::lock_guard lock(mutex_);
  if (reloads_ == 0) return false;
  --reloads_;
  return true;
}

asio::awaitable<void> Inbox::wait_until(std::chrono::steady_clock::time_point deadline) {
  timer_.expires_at(deadline);
  // Cancellation is the wake-up; either way the loop looks at its sources again.
  co_await timer_.async_wait(asio::as_tuple(asio::use_awaitable));
}

namespace {

enum class Source { kPath, kTick, kReload };

asio::awaitable<void> engine_loop(std::shared_ptr<Inbox> inbox, EngineDeps deps,
                                  Clock::duration period) {
  std::weak_ptr<Inbox> weak = inbox;
  EngineCore core(std::move(deps), [weak](std::string p) {
    // After the loop has gone there is nobody to tell.
    if (auto i = weak.lock()) i->push_path(std::move(p));
  });
  core.rebuild();
  std::minstd_rand random(std::random_device{}());
  auto next_tick = Clock::now();
  for (;;) {
    const auto now = Clock::now();
    const Inbox::Ready r = inbox->ready();
    Source ready[3];
    std::size_t n = 0;
    if (r.path) ready[n++] = Source::kPath;
    if (now >= next_tick) ready[n++] = Source::kTick;
    if (r.reload) ready[n++] = Source::kReload;
    if (n == 0) {
      co_await inbox->wait_until(next_tick);
      continue;
    }
    // Picked at random among the ready ones, so a flood of file events
    // cannot starve the ticks or the reloads.
    switch (ready[n == 1 ? 0 : random() % n]) {
      case Source::kPath:
        if (auto p = inbox->take_path()) core.path_changed(*p, Clock::now());
        break;
      case Source::kTick:
        core.tick(now);
        next_tick += period;
        if (next_tick <= now) next_tick = now + period;  // missed ticks are skipped
        break;
      case Source::kReload:
        if (inbox->take_reload()) core.rebuild();
        break;
    }
  }
}

}  // namespace
}  // namespace internal

std::shared_ptr<TriggerEngine> TriggerEngine::start_with(
    asio::any_io_executor runtime, EngineDeps deps, std::chrono::steady_clock::duration period) {
  auto inbox = std::make_shared<internal::Inbox>(asio::make_strand(runtime));
  core::spawn_detached(inbox->strand(), internal::engine_loop(inbox, std::move(deps), period));
  return std::make_shared<TriggerEngine>(std::move(inbox));
}

void TriggerEngine::reload() const { inbox_->push_reload(); }

}  // namespace triggers
