#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "platform/child_process.h"

namespace {

using namespace std::chrono_literals;
using platform::PipeRead;

// Reads from a real `cat`: what it echoes, nothing while it is quiet, the
// end once its input is closed.
TEST(ReadPipeTest, DataThenNothingThenTheEnd) {
  auto c = platform::spawn_child({"cat", {}, std::nullopt});
  ASSERT_TRUE(c.ok()) << c.error();
  platform::ChildProcess child = std::move(c).value();
  ASSERT_EQ(::write(child.stdin_pipe().get(), "ping\n", 5), 5);

  char buf[64];
  // A failure bound, not a figure: the echo comes long before it.
  PipeRead got = platform::read_pipe(child.stdout_pipe(), buf, 30s);
  ASSERT_EQ(got.kind, PipeRead::Kind::kData);
  EXPECT_EQ(std::string(buf, got.bytes), "ping\n");

  const auto t0 = std::chrono::steady_clock::now();
  got = platform::read_pipe(child.stdout_pipe(), buf, 1ms);
  EXPECT_EQ(got.kind, PipeRead::Kind::kNothing);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 20s) << "the wait did not end at its limit";
  EXPECT_EQ(platform::read_pipe(child.stdout_pipe(), buf, 0us).kind, PipeRead::Kind::kNothing);

  // The wait's looser timer is the wait's alone: the thread's later timers
  // (the event loop's, when it is a runtime thread) keep their precision.
  const int slack = ::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
  EXPECT_EQ(platform::read_pipe(child.stdout_pipe(), buf, 3ms).kind, PipeRead::Kind::kNothing);
  EXPECT_EQ(::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0), slack);

  child.stdin_pipe().reset();
  got = platform::read_pipe(child.stdout_pipe(), buf, 30s);
  EXPECT_EQ(got.kind, PipeRead::Kind::kEnd);
  EXPECT_TRUE(child.kill_and_wait().ok());
}

// The same while the thread stays awake for the whole wait (the spin is as
// long as the wait): data, nothing in time, the end, each as without it.
TEST(ReadPipeTest, AnAwakeWaitReadsAsASleepingOne) {
  auto c = platform::spawn_child({"cat", {}, std::nullopt});
  ASSERT_TRUE(c.ok()) << c.error();
  platform::ChildProcess child = std::move(c).value();
  char buf[64];
  for (const char* line : {"one\n", "two two\n"}) {
    const std::string sent = line;
    ASSERT_EQ(::write(child.stdin_pipe().get(), sent.data(), sent.size()),
              static_cast<ssize_t>(sent.size()));
    std::string got_text;
    while (got_text.size() < sent.size()) {
      const PipeRead got = platform::read_pipe(child.stdout_pipe(), buf, 30s, 30s);
      ASSERT_EQ(got.kind, PipeRead::Kind::kData);
      got_text.append(buf, got.bytes);
    }
    EXPECT_EQ(got_text, sent);
  }
  const int slack = ::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
  // A spin longer than the wait ends with the wait.
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(platform::read_pipe(child.stdout_pipe(), buf, 2ms, 1h).kind, PipeRead::Kind::kNothing);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 20s) << "the spin did not end with the wait";
  EXPECT_EQ(platform::read_pipe(child.stdout_pipe(), buf, 3ms, 1ms).kind, PipeRead::Kind::kNothing);
  EXPECT_EQ(platform::read_pipe(child.stdout_pipe(), buf, 0us, 1ms).kind, PipeRead::Kind::kNothing);
  EXPECT_EQ(::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0), slack);

  child.stdin_pipe().reset();
  EXPECT_EQ(platform::read_pipe(child.stdout_pipe(), buf, 30s, 30s).kind, PipeRead::Kind::kEnd);
  EXPECT_TRUE(child.kill_and_wait().ok());
}

// Another thread busy on the waiting thread's CPU: the awake wait gives way
// to it, says so, and sleeps for the rest of the wait.
TEST(ReadPipeTest, AnAwakeWaitThatMeetsAnotherThreadOnItsCpuSaysSo) {
  auto c = platform::spawn_child({"cat", {}, std::nullopt});
  ASSERT_TRUE(c.ok()) << c.error();
  platform::ChildProcess child = std::move(c).value();
  cpu_set_t old_set;
  ASSERT_EQ(::sched_getaffinity(0, sizeof old_set, &old_set), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(::sched_getcpu(), &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  std::atomic<bool> stop{false};
  std::thread busy([&] {
    (void)::sched_setaffinity(0, sizeof one, &one);
    while (!stop.load()) {
    }
  });
  char buf[64];
  const PipeRead got = platform::read_pipe(child.stdout_pipe(), buf, 50ms, 40ms);
  stop = true;
  busy.join();
  ASSERT_EQ(::sched_setaffinity(0, sizeof old_set, &old_set), 0);
  EXPECT_EQ(got.kind, PipeRead::Kind::kNothing);
  EXPECT_TRUE(got.cpu_shared);
  // Data that is there is read at once, whoever shares the CPU.
  ASSERT_EQ(::write(child.stdin_pipe().get(), "x\n", 2), 2);
  PipeRead data;
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (data.kind == PipeRead::Kind::kNothing && std::chrono::steady_clock::now() < until) {
    data = platform::read_pipe(child.stdout_pipe(), buf, 30s, 30s);
  }
  EXPECT_EQ(data.kind, PipeRead::Kind::kData);
  EXPECT_TRUE(child.kill_and_wait().ok());
}

TEST(ReadPipeTest, AFailedReadGivesTheSystemsError) {
  platform::OwnedFd folder(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(folder.valid());
  char buf[8];
  for (const auto spin : {0us, 1000us}) {
    const PipeRead got = platform::read_pipe(folder, buf, 1s, spin);
    EXPECT_EQ(got.kind, PipeRead::Kind::kFailed);
    EXPECT_EQ(got.error, EISDIR);
  }
}

}  // namespace
