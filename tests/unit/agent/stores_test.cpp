/*
 * Checks the in-memory stores behind a run: chat history per session, the steps of the last run,
 * and approvals waiting for the user. For approvals, add() hands out an id and a reply channel, a
 * coroutine waits on the channel, and respond() answers by id. A wait ends with the answer, or
 * with nullopt on a timeout or a closed channel.
 */
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <thread>

#include "agent/agent.h"
#include "agent/internal/approvals.h"

namespace {

TEST(SessionStore, KeepsTheLastTwentyMessages) {
  agent::SessionStore store;
  EXPECT_TRUE(store.history("main").empty());
  // Clearing a session that has no history must not fail.
  store.clear("never-used");
  // Eleven turns are 22 messages, two over the limit, so the oldest turn drops out and the history
  // begins with p2.
  for (int i = 1; i <= 11; ++i) {
    store.append_turn("main", "p" + std::to_string(i), "a" + std::to_string(i));
  }
  const auto h = store.history("main");
  ASSERT_EQ(h.size(), 20u);
  auto text = [](const agent::ChatMessage& m) { return m.role + ":" + m.content; };
  EXPECT_EQ(text(h.front()), "user:p2");
  EXPECT_EQ(text(h[1]), "assistant:a2");
  EXPECT_EQ(text(h.back()), "assistant:a11");
  EXPECT_TRUE(store.history("other").empty());
  store.clear("main");
  EXPECT_TRUE(store.history("main").empty());
}

TEST(StepStores, RecordedStepsAreCopies) {
  agent::StepLog log;
  log.push(agent::recorded_step("read_file", {{"path", "/x"}}));
  log.push(agent::recorded_step("echo", nullptr));
  agent::LastRunStore last;
  EXPECT_TRUE(last.get("main").empty());
  last.set("main", log.steps());
  // Pushed after set(), so the stored run must still have two steps.
  log.push(agent::recorded_step("late", 1));
  const auto steps = last.get("main");
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(core::dump_compact(steps[0]), R"({"action":"read_file","params":{"path":"/x"}})");
  EXPECT_EQ(core::dump_compact(steps[1]), R"({"action":"echo","params":null})");
}

namespace asio = boost::asio;

// Runs one waiting coroutine on its own thread, as a run's task would.
class ApprovalTest : public ::testing::Test {
 protected:
  // Must stay above registry_: members are destroyed in reverse order, and approvals still pending
  // hold channels bound to this context.
  asio::io_context registry_io_;
  agent::ApprovalRegistry registry_;
};

TEST_F(ApprovalTest, IdsCountFromOne) {
  auto a = registry_.add(registry_io_.get_executor());
  auto b = registry_.add(registry_io_.get_executor());
  EXPECT_EQ(a.id, "appr-1");
  EXPECT_EQ(b.id, "appr-2");
}

TEST_F(ApprovalTest, AnswersReachTheWaitingRun) {
  for (bool answer : {true, false}) {
    SCOPED_TRACE(answer);
    asio::io_context io;
    auto p = registry_.add(io.get_executor());
    auto result = asio::co_spawn(
        io,
        [p]() -> asio::awaitable<std::optional<bool>> {
          // The 30 seconds are only an upper bound, so a lost answer fails the test instead of
          // hanging it.
          co_return co_await agent::internal::wait_for_reply(*p.reply, std::chrono::seconds(30));
        },
        asio::use_future);
    std::thread runner([&] { io.run(); });
    // Comes from another thread and may arrive before or after the coroutine starts waiting;
    // either order has to deliver the answer.
    registry_.respond(p.id, answer);
    runner.join();
    EXPECT_EQ(result.get(), std::optional<bool>(answer));
    // Answered once: a second answer finds nothing.
    registry_.respond(p.id, !answer);
  }
}

TEST_F(ApprovalTest, TimeOutAndUnknownIds) {
  asio::io_context io;
  auto p = registry_.add(io.get_executor());
  auto other = registry_.add(io.get_executor());
  registry_.respond("appr-999", true);  // never existed: nothing happens
  auto result = asio::co_spawn(
      io,
      [p]() -> asio::awaitable<std::optional<bool>> {
        co_return co_await agent::internal::wait_for_reply(*p.reply, std::chrono::milliseconds(50));
      },
      asio::use_future);
  // Nobody answers, so this returns only after the 50 ms wait has run out.
  io.run();
  EXPECT_EQ(result.get(), std::nullopt);
  registry_.remove(p.id);
  registry_.respond(p.id, true);  // late: changes nothing
  // The other approval is still pending and can be answered.
  registry_.respond(other.id, true);
  // run() left the context stopped when its work ran out. Without restart() the next run() would
  // return at once and second.get() would block for good.
  io.restart();
  // The answer was sent before this coroutine exists, so the channel has to keep it until someone
  // waits.
  auto second = asio::co_spawn(
      io,
      [other]() -> asio::awaitable<std::optional<bool>> {
        co_return co_await agent::internal::wait_for_reply(*other.reply, std::chrono::seconds(5));
      },
      asio::use_future);
  io.run();
  EXPECT_EQ(second.get(), std::optional<bool>(true));
}

// A closed channel must look like a timeout to the caller: nullopt, neither an exception nor a
// refusal.
TEST_F(ApprovalTest, ClosedChannelCountsAsNoAnswer) {
  asio::io_context io;
  auto p = registry_.add(io.get_executor());
  p.reply->close();
  auto result = asio::co_spawn(
      io,
      [p]() -> asio::awaitable<std::optional<bool>> {
        co_return co_await agent::internal::wait_for_reply(*p.reply, std::chrono::seconds(5));
      },
      asio::use_future);
  io.run();
  EXPECT_EQ(result.get(), std::nullopt);
  registry_.remove(p.id);  // as the executor does; the channel must not outlive `io`
}

}  // namespace
