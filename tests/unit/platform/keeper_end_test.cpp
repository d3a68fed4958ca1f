#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/child_process.h"
#include "platform/linux/internal/spawn_program.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

template <class Done>
bool within(std::chrono::seconds limit, Done done) {
  for (const auto end = Clock::now() + limit; Clock::now() < end;
       std::this_thread::sleep_for(2ms)) {
    if (done()) return true;
  }
  return done();
}

// The end mark shows the keeper running from the start report on, and shows
// it ended however it ends: killed, stopped through its lifeline, or after
// its program ended by itself.
TEST(KeeperEndMark, ShowsTheKeeperRunningUntilItEndsHoweverItEnds) {
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    bool kill_keeper;
  };
  const Case cases[] = {
      {"keeper killed", {"sleep", "30"}, true},
      {"stopped", {"sleep", "30"}, false},
      {"program ended", {"sh", "-c", "exit 3"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::OwnedFd null(::open("/dev/null", O_RDWR | O_CLOEXEC));
    platform::internal::SpawnSpec spec;
    spec.argv = c.argv;
    spec.stdin_fd = spec.stdout_fd = spec.stderr_fd = null.get();
    auto kept = platform::internal::spawn_kept(spec);
    ASSERT_TRUE(kept.ok()) << kept.error();
    ASSERT_NE(kept->end_mark, nullptr);
    const auto& mark = *kept->end_mark;
    if (c.argv[0] == "sleep") {
      EXPECT_TRUE(platform::internal::keeper_runs(mark));
      if (c.kill_keeper) {
        ASSERT_EQ(::kill(kept->pid, SIGKILL), 0);
      } else {
        kept->lifeline.reset();
      }
    }
    EXPECT_TRUE(within(20s, [&] { return !platform::internal::keeper_runs(mark); }))
        << "the mark still shows the keeper running";
    int status = 0;
    EXPECT_EQ(::waitpid(kept->pid, &status, 0), kept->pid);
    EXPECT_FALSE(platform::internal::keeper_runs(mark));
  }
}

// Through the public face: a running kept child is not reaped, and once its
// keeper is killed from outside it is, with no wait of ours.
TEST(KeeperEndMark, TryReapSeesAKilledKeeper) {
  auto c = platform::spawn_child({"sleep", {"30"}, std::nullopt});
  ASSERT_TRUE(c.ok()) << c.error();
  platform::ChildProcess child = std::move(c).value();
  EXPECT_FALSE(child.try_reap());
  EXPECT_FALSE(child.try_reap());
  ASSERT_EQ(::kill(child.pid(), SIGKILL), 0);
  EXPECT_TRUE(within(20s, [&] { return child.try_reap(); }));
  EXPECT_TRUE(child.reaped());
  EXPECT_TRUE(child.kill_and_wait().ok());
}

}  // namespace
