// Two real processes on one data folder (headless hosts, as the window and a
// --ipc-stdio host would be): one trigger fires in one of them only, and the
// other takes over once the first has ended.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>

#include "support/host_process.h"
#include "support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::HostProcess;
using testing_support::OJson;
using testing_support::TempHome;
using testing_support::write_file;

// The trigger-result events `host` shows within `window`.
int results_within(HostProcess& host, std::chrono::milliseconds window) {
  const auto until = std::chrono::steady_clock::now() + window;
  int n = 0;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left <= 0ms) return n;
    if (!host.wait_event("trigger-result", left)) return n;
    ++n;
  }
}

TEST(TriggerEngineLock, OneProcessPerDataFolderFiresAndAnotherTakesOverWhenItEnds) {
  TempHome home;
  fs::create_directories(home.app_folder());
  // A provider nobody answers: each run ends at once, with an error, and
  // still reports its result.
  write_file(home.app_folder() / "settings.json",
             OJson{{"provider", "ollama"}, {"model", "m"}, {"ollamaBaseUrl", "http://127.0.0.1:9"}}
                 .dump());
  HostProcess first(home.path());
  auto created = first.call("create_trigger", {{"trigger",
                                                {{"id", "trg-every-2"},
                                                 {"name", "Every two seconds"},
                                                 {"kind", "prompt"},
                                                 {"payload", "hello"},
                                                 {"intervalSecs", 2}}}});
  ASSERT_EQ(created["ok"], true) << created.dump();
  ASSERT_TRUE(first.wait_event("trigger-result", 20s)) << "the first process never fired";

  HostProcess second(home.path());
  ASSERT_EQ(second.call("list_triggers")["result"].size(), 1u);
  // Seven seconds: three or four firings of a two-second trigger, all in the first.
  const int by_second = results_within(second, 7s);
  const int by_first = results_within(first, 100ms);
  EXPECT_EQ(by_second, 0);
  EXPECT_GE(by_first, 2);
  EXPECT_LE(by_first, 5);

  first.close_input();
  ASSERT_TRUE(first.wait_exit(30s));
  const int after = results_within(second, 8s);
  EXPECT_GE(after, 2) << "the second process did not take over";
  EXPECT_LE(after, 5);
  std::cout << "while both ran: first " << by_first << ", second " << by_second
            << "; after the first ended, second " << after << " in 8 s\n";
}

}  // namespace
