// Runs that never end, through the real binary: interval triggers whose
// prompt runs wait for ever on a loopback Ollama that never answers. A trigger
// starts no run while its previous one is going, only a few go at once, each
// skip is logged once per trigger, and the descriptor limit is the hard one.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "support/fake_http_server.h"
#include "support/host_process.h"
#include "support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::FakeHttpServer;
using testing_support::FakeReply;
using testing_support::HostProcess;
using testing_support::OJson;
using testing_support::TempHome;
using testing_support::write_file;

constexpr int kTriggers = 6;
constexpr std::size_t kAtOnce = 4;

// "Max open files" soft and hard of a process, from /proc.
std::pair<std::string, std::string> open_files_limit(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/limits");
  std::string line;
  while (std::getline(in, line)) {
    if (!line.starts_with("Max open files")) continue;
    std::istringstream words(line.substr(std::string("Max open files").size()));
    std::string soft, hard;
    words >> soft >> hard;
    return {soft, hard};
  }
  return {};
}

TEST(TriggerBounds, RunsThatNeverEndAreBoundedAndSkipsLoggedOnce) {
  TempHome home;
  FakeHttpServer ollama([](const testing_support::RecordedRequest&) { return FakeReply::hang(); });
  fs::create_directories(home.app_folder());
  write_file(home.app_folder() / "settings.json",
             OJson{{"provider", "ollama"}, {"model", "m"}, {"ollamaBaseUrl", ollama.url()}}.dump());
  // Started with a soft limit below the hard one, as a desktop session may.
  struct rlimit mine {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &mine), 0);
  const struct rlimit kept = mine;
  if (mine.rlim_max > 512) {
    mine.rlim_cur = 512;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &mine), 0);
  }
  HostProcess host(home.path());
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &kept), 0);
  ASSERT_EQ(host.call("list_triggers")["ok"], true);  // start-up is over
  const auto [soft, hard] = open_files_limit(host.pid());
  EXPECT_EQ(soft, hard) << "the soft descriptor limit was not raised";

  for (int i = 0; i < kTriggers; ++i) {
    const std::string id = "t" + std::to_string(i);
    auto created = host.call("create_trigger", {{"trigger",
                                                 {{"id", id},
                                                  {"name", "Never ends " + id},
                                                  {"kind", "prompt"},
                                                  {"payload", "prompt of " + id},
                                                  {"intervalSecs", 1}}}});
    ASSERT_EQ(created["ok"], true) << created.dump();
  }
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (ollama.requests().size() < kAtOnce && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(ollama.requests().size(), kAtOnce);
  // Several more periods of every trigger: nothing more starts.
  std::this_thread::sleep_for(4s);
  const auto requests = ollama.requests();
  EXPECT_EQ(requests.size(), kAtOnce);
  std::set<std::string> bodies;
  for (const auto& r : requests) bodies.insert(r.body);
  EXPECT_EQ(bodies.size(), requests.size()) << "one trigger ran twice at once";

  // The host still answers, and each trigger's skip is told once.
  EXPECT_EQ(host.call("list_triggers")["ok"], true);
  const std::string log = testing_support::read_file(home.app_folder() / "logs" / "quillark.log");
  std::size_t skipped = 0;
  for (int i = 0; i < kTriggers; ++i) {
    const std::string line = "[WARN] Trigger 'Never ends t" + std::to_string(i) + "' (t" +
                             std::to_string(i) + ") skipped: ";
    const std::size_t first = log.find(line);
    EXPECT_NE(first, std::string::npos) << log;
    if (first == std::string::npos) continue;
    EXPECT_EQ(log.find(line, first + 1), std::string::npos) << "told twice:\n" << log;
    ++skipped;
  }
  EXPECT_EQ(skipped, static_cast<std::size_t>(kTriggers));
  EXPECT_NE(log.find("skipped: 4 unattended runs are going already"), std::string::npos) << log;
  EXPECT_NE(log.find("skipped: its previous run is still going"), std::string::npos) << log;
}

}  // namespace
