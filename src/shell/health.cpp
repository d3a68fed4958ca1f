#include "shell/health.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/runtime.h"
#include "settings/settings.h"

namespace shell {
namespace {

namespace asio = boost::asio;
using asio::experimental::awaitable_operators::operator||;
using ProbeChannel =
    asio::experimental::concurrent_channel<void(boost::system::error_code, llm::ProbeResult)>;

// Waits for the probe or the limit, whichever is first. Runs on a strand, so
// the timer and the channel's wait are only touched from there.
asio::awaitable<llm::ProbeResult> bounded_probe(ProviderProbe probe, settings::AppSettings s,
                                                std::chrono::milliseconds limit) {
  const auto ex = co_await asio::this_coro::executor;
  asio::steady_timer timer(ex, limit);
  auto channel = std::make_shared<ProbeChannel>(ex, 1);
  // The probe runs on its own; once the limit has passed nobody reads it.
  core::spawn_detached(ex,
                       [](ProviderProbe probe, settings::AppSettings s,
                          std::shared_ptr<ProbeChannel> channel) -> asio::awaitable<void> {
                         auto outcome = co_await probe(s.provider, s.model, s.ollama_base_url);
                         llm::ProbeResult r = outcome.ok()
                                                  ? llm::ProbeResult{true, outcome.value()}
                                                  : llm::ProbeResult{false, outcome.error()};
                         channel->try_send(boost::system::error_code{}, std::move(r));
                       }(std::move(probe), std::move(s), channel));
  auto first = co_await (channel->async_receive(asio::use_awaitable) ||
                         timer.async_wait(asio::use_awaitable));
  if (first.index() == 1) co_return llm::ProbeResult{false, "Provider check timed out"};
  co_return std::get<0>(std::move(first));
}

asio::awaitable<core::Result<std::string>> cause_only(std::string why) {
  co_return core::err(std::move(why));
}

// The settings in force. With nothing read the defaults' provider is not the
// user's: `probe` is replaced by one that says why instead.
// Kept out of the coroutine: inlined there, GCC 12 misreads its frame's allocation.
[[gnu::noinline]] settings::AppSettings settings_in_force(ProviderProbe& probe) {
  settings::InForce in_force = settings::load_in_force();
  if (in_force.nothing_read && in_force.unreadable) {
    probe = [why = *in_force.unreadable](std::string, std::string, std::string) {
      return cause_only(why);
    };
  }
  return std::move(in_force.settings);
}

}  // namespace

core::OrderedJson to_json(const HealthReport& r) {
  core::OrderedJson j = core::OrderedJson::object();
  j["provider"] = llm::to_json(r.provider);
  j["mcp"] = mcp_multi::to_json(r.mcp);
  j["permissions"] = permissions::to_json(r.permissions);
  return j;
}

asio::awaitable<HealthReport> health_check(std::shared_ptr<mcp_multi::McpManager> mcp,
                                           ProviderProbe probe, std::chrono::milliseconds limit) {
  settings::AppSettings s = settings_in_force(probe);
  const auto ex = co_await asio::this_coro::executor;
  HealthReport report;
  report.provider = co_await asio::co_spawn(asio::make_strand(ex),
                                            bounded_probe(std::move(probe), std::move(s), limit),
                                            asio::use_awaitable);
  report.mcp = co_await mcp->status();
  report.permissions = permissions::check_permissions();
  co_return report;
}

}  // namespace shell
