// The health check's bound on the provider probe and the shape of its reply.
#include "shell/health.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include "core/runtime.h"
#include "support/temp_home.h"

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// Stands in for a provider probe that answers after a set time. Both parameters are taken by
// value, so they live in the coroutine frame and stay valid while it is suspended.
asio::awaitable<core::Result<std::string>> after(std::chrono::milliseconds delay,
                                                 core::Result<std::string> outcome) {
  asio::steady_timer t(co_await asio::this_coro::executor, delay);
  co_await t.async_wait(asio::use_awaitable);
  co_return outcome;
}

TEST(HealthCheckTest, ProbeOutcomeOrTimeOut) {
  testing_support::TempHome home;
  core::Runtime runtime(2);
  struct Case {
    const char* name;
    std::chrono::milliseconds delay;
    core::Result<std::string> outcome;
    std::string want;
  };
  // The check runs with a 300 ms bound, so a 10 ms probe finishes inside it. The 30 s probe would
  // succeed, yet its `late` text must be dropped for the time-out message.
  const Case cases[] = {
      {"success", 10ms, std::string("OpenAI reachable"),
       R"({"ok":true,"message":"OpenAI reachable"})"},
      {"error text", 10ms, core::err("Invalid API key"),
       R"({"ok":false,"message":"Invalid API key"})"},
      {"too slow", 30s, std::string("late"),
       R"({"ok":false,"message":"Provider check timed out"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string seen_provider;
    // This lambda is not a coroutine itself: it notes the provider and passes copies on to
    // `after`. `seen_provider` is read only once `get()` has returned, so the write is finished by
    // then.
    auto probe = [&c, &seen_provider](std::string provider, std::string, std::string) {
      seen_provider = provider;
      return after(c.delay, c.outcome);
    };
    const auto started = std::chrono::steady_clock::now();
    auto report =
        asio::co_spawn(runtime.executor(),
                       shell::health_check(std::make_shared<mcp_multi::McpManager>(), probe, 300ms),
                       asio::use_future)
            .get();
    // The limit lies far above the 300 ms bound and far below the 30 s delay, so it fails if the
    // check waits for the slow probe to end.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_EQ(seen_provider, "openai");  // the default settings' provider
    EXPECT_EQ(core::dump_compact(llm::to_json(report.provider)), c.want);
    // Twelve characters is the exact length of `{"provider":`, which pins the provider as the
    // first key.
    EXPECT_EQ(core::dump_compact(shell::to_json(report)).substr(0, 12), R"({"provider":)");
    // A fresh manager has no servers, hence the zeros and empty strings. The closing braces in the
    // fragment also pin the permissions as the last part of the report.
    EXPECT_NE(
        core::dump_compact(shell::to_json(report))
            .find(
                R"("mcp":{"serversTotal":0,"serversStarted":0,"tools":0,"configPath":"","startError":""},"permissions":{"accessibility":true,"screenRecording":true,"automation":true,"notNeeded":["files","automation","speech_recognition"]}})"),
        std::string::npos);
  }
}

}  // namespace
