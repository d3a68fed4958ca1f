// The headless host's line protocol on the real binary.
#include <gtest/gtest.h>

#include "support/host_process.h"
#include "support/temp_home.h"

namespace {

using testing_support::HostProcess;
using testing_support::OJson;
using testing_support::read_file;
using testing_support::TempHome;

// One host takes all the cases in turn, so each later case, and the two requests after the loop,
// also prove that the bad lines before them did not end the process.
TEST(Host, MalformedLinesGetAnErrorAndTheHostGoesOn) {
  struct Case {
    const char* name;
    std::string line;
    // The id comes back only when the whole line parses: a request without a command still answers
    // 5, but a complete request with id 1 and junk behind it answers null.
    OJson want_id;
  } cases[] = {
      {"not JSON", "hello", nullptr},
      {"empty line", "", nullptr},
      {"a list", "[1,2]", nullptr},
      {"no cmd", R"({"id":5})", 5},
      {"cmd not a string", R"({"id":"x","cmd":7})", "x"},
      {"trailing garbage", R"({"id":1,"cmd":"get_settings"} junk)", nullptr},
      {"invalid UTF-8", "{\"id\":1,\"cmd\":\"\xFF\"}", nullptr},
      {"NUL and garbage after the request",
       std::string(R"({"id":1,"cmd":"get_settings"})") + '\0' + "junk", nullptr},
      {"NUL at the end", std::string(R"({"id":1,"cmd":"get_settings"})") + '\0', nullptr},
  };
  TempHome home;
  HostProcess host(home.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host.send_raw(c.line);
    // A missing answer stops the test here, before the empty optional would be dereferenced.
    auto line = host.read_line(std::chrono::seconds(10));
    ASSERT_TRUE(line.has_value());
    auto j = OJson::parse(*line);
    EXPECT_EQ(j["id"], c.want_id);
    EXPECT_EQ(j["ok"], false);
    EXPECT_TRUE(j["error"].is_string());
    // The keys are compared as a list, so their order counts and an additional key fails too.
    EXPECT_EQ(std::vector<std::string>({"id", "ok", "error"}), [&] {
      std::vector<std::string> keys;
      for (auto& [k, v] : j.items()) keys.push_back(k);
      return keys;
    }());
  }
  // A number no double holds is named as such, not as a syntax error.
  host.send_raw(R"({"id":1,"cmd":"get_settings","args":{"x":1e999}})");
  // Without an answer the empty object stands in, so the check below fails with a message.
  // Searching backwards from position 0 makes it a prefix test.
  auto range = OJson::parse(host.read_line(std::chrono::seconds(10)).value_or("{}"));
  EXPECT_EQ(range.value("error", "").rfind("invalid request: number out of range", 0), 0u) << range;
  auto a = host.call("get_log_path");
  EXPECT_EQ(a["ok"], true);
  EXPECT_EQ(a["result"], (home.app_folder() / "logs" / "quillark.log").string());
}

TEST(Host, AnswersKeepTheirIdAndCommandErrorsNameTheCommand) {
  TempHome home;
  HostProcess host(home.path());
  // The id is itself an object and must come back unchanged. The command lacks the final s of
  // get_settings, so the line is well formed and fails only at the command's name.
  host.send_raw(R"({"id":{"any":["json"]},"cmd":"get_setting"})");
  auto j = OJson::parse(*host.read_line(std::chrono::seconds(10)));
  EXPECT_EQ(j["id"], OJson::parse(R"({"any":["json"]})"));
  EXPECT_EQ(j["error"], "command get_setting not found");
  // Unlike a missing command, a missing id is no error: the request runs and its answer carries
  // null.
  host.send_raw(R"({"cmd":"get_settings"})");
  j = OJson::parse(*host.read_line(std::chrono::seconds(10)));
  EXPECT_TRUE(j["id"].is_null());
  EXPECT_EQ(j["ok"], true);
  // Arguments that are not an object are an argument error of the command.
  host.send_raw(R"({"id":2,"cmd":"save_settings","args":"x"})");
  j = OJson::parse(*host.read_line(std::chrono::seconds(10)));
  EXPECT_EQ(j["ok"], false);
  EXPECT_NE(j["error"].get<std::string>().find("save_settings"), std::string::npos);
}

TEST(Host, EndOfInputEndsTheProcessCleanlyAndStartsAreLogged) {
  TempHome home;
  // Both runs share one home, so the count of two below holds only if the second start adds to the
  // log instead of replacing it.
  for (int run = 0; run < 2; ++run) {
    HostProcess host(home.path());
    EXPECT_EQ(host.call("get_settings")["ok"], true);
    host.close_input();
    EXPECT_EQ(host.wait_exit(std::chrono::seconds(10)), 0);
    // Nothing but protocol lines on standard output.
    for (const auto& line : host.lines())
      EXPECT_TRUE(line.contains("id") || line.contains("event"));
  }
  const std::string log = read_file(home.app_folder() / "logs" / "quillark.log");
  std::size_t count = 0;
  // Each search begins one character past the last match; from the same position it would find
  // that match for ever.
  for (std::size_t p = log.find("[INFO] quillARK started"); p != std::string::npos;
       p = log.find("[INFO] quillARK started", p + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 2u) << log;
}

}  // namespace
