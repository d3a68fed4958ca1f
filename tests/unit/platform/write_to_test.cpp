#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/std_streams.h"

namespace {

// Everything written to a pipe's write end, read on another thread.
std::string written_through_pipe(const std::vector<std::string_view>& pieces) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  std::string got;
  std::thread reader([&] {
    char buf[65536];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, n);
  });
  EXPECT_TRUE(platform::write_to(fds[1], pieces));
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);
  return got;
}

TEST(WriteTo, GathersPiecesInOrderThroughPartialWrites) {
  // Larger than a pipe holds, so writes end part-way through a piece; more
  // pieces than one gathered write takes; empty pieces among them.
  const std::string big(3 * 1024 * 1024 + 17, 'x');
  std::vector<std::string> small;
  for (int i = 0; i < 3000; ++i) small.push_back(std::to_string(i) + ",");
  const std::vector<std::vector<std::string_view>> cases = {
      {},
      {""},
      {"{\"id\":1,\"result\":", big, "}", "\n"},
      [&] {
        std::vector<std::string_view> v;
        for (const auto& s : small) v.push_back(s), v.push_back("");
        v.push_back(big);
        return v;
      }(),
  };
  for (const auto& pieces : cases) {
    std::string want;
    for (const auto p : pieces) want += p;
    const std::string got = written_through_pipe(pieces);
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
  }
}

TEST(WriteTo, FailsWhenTheReaderHasGone) {
  platform::ignore_broken_pipes();
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  const std::vector<std::string_view> pieces = {"a", "b"};
  EXPECT_FALSE(platform::write_to(fds[1], pieces));
  ::close(fds[1]);
}

}  // namespace
