// A settings.json that cannot be read for a reason other than its content,
// through the real binary and a real MCP server (server-everything): a folder,
// a named pipe, or no descriptor left never relaxes the user's deny.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/declared_records.h"
#include "support/host_process.h"
#include "support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::dig;
using testing_support::HostProcess;
using testing_support::OJson;
using testing_support::TempHome;
using testing_support::write_file;

const OJson kReplay = {
    {"steps", {{{"action", "echo"}, {"params", {{"message", "should not run"}}}}}}};

class UnreadableSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home_.app_folder());
    write_file(
        settings_file(),
        testing_support::patched(testing_support::declared_defaults("AppSettings"),
                                 R"({"provider": "ollama", "ollamaBaseUrl": "http://127.0.0.1:9", )"
                                 R"("security": {"toolOverrides": {"echo": "deny"}}})")
            .dump(2));
    cwd_ = home_.path() / "work";
    testing_support::write_everything_config(cwd_);
  }

  fs::path settings_file() const { return home_.app_folder() / "settings.json"; }
  void start() {
    host_.emplace(home_.path(), std::map<std::string, std::string>{}, cwd_);
    auto started = host_->start_mcp_servers();
    ASSERT_EQ(started["ok"], true) << started.dump();
  }
  HostProcess& host() { return *host_; }

  // The replay's answer, asserting it came within a few seconds.
  OJson replay() {
    const auto t0 = std::chrono::steady_clock::now();
    OJson a = host().call("execute_workflow", {{"workflow", kReplay}}, 30s);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
    return a;
  }
  std::vector<std::string> audit() {
    auto a = host().call("get_audit_log", {{"limit", -1}});
    std::vector<std::string> rows;
    for (const auto& e : a["result"]) {
      rows.insert(rows.begin(), dig(e, {"tool"}).get<std::string>() + " " +
                                    dig(e, {"decision"}).get<std::string>());
    }
    return rows;
  }
  void replace_settings_by(const std::string& kind) {
    fs::remove(settings_file());
    if (kind == "folder") {
      fs::create_directory(settings_file());
    } else {
      ASSERT_EQ(::mkfifo(settings_file().c_str(), 0600), 0);
    }
  }

  TempHome home_;
  fs::path cwd_;
  std::optional<HostProcess> host_;
};

const std::string kRefusedReplay =
    "**Workflow Completed**\n\nStep 1: echo (refused)\n\nSteps run: 0, refused: 1";

// Read once, then replaced: the settings read before stay in force.
TEST_F(UnreadableSettings, AFolderOrAPipeKeepsTheSettingsReadBefore) {
  start();
  ASSERT_EQ(host().call("get_settings")["result"]["provider"], "ollama");
  for (const std::string kind : {"folder", "fifo"}) {
    SCOPED_TRACE(kind);
    replace_settings_by(kind);
    const OJson a = replay();
    EXPECT_EQ(a["result"], kRefusedReplay) << a.dump();
    const OJson s = host().call("get_settings");
    EXPECT_EQ(s["result"]["security"]["toolOverrides"]["echo"], "deny") << s.dump();
    EXPECT_EQ(s["result"]["provider"], "ollama") << s.dump();
    ASSERT_FALSE(audit().empty());
    EXPECT_EQ(audit().back(), "echo deny");
    fs::remove(settings_file());
    write_file(settings_file(), R"({"provider": "ollama", "model": "m", "ollamaBaseUrl": "x",
      "security": {"globalDefault": "ask", "toolOverrides": {"echo": "deny"}, "allowedPaths": []}})");
  }
  const std::string log = testing_support::read_file(home_.app_folder() / "logs" / "quillark.log");
  EXPECT_NE(log.find("[WARN] " + settings_file().string() +
                     " could not be read: not a regular file (a folder); the settings read "
                     "before stay in force\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(" could not be read: not a regular file (a named pipe); the settings read "
                     "before stay in force\n"),
            std::string::npos)
      << log;
}

// Unreadable before anything was read: tool calls are refused (and audited)
// with a text naming the file and the cause, and no prompt goes to a provider
// the user did not choose.
TEST_F(UnreadableSettings, NothingReadYetRefusesToolCallsAndRuns) {
  for (const std::string kind : {"fifo", "folder"}) {
    SCOPED_TRACE(kind);
    host_.reset();
    if (fs::exists(settings_file()) || fs::is_symlink(settings_file())) fs::remove(settings_file());
    replace_settings_by(kind);
    start();
    const std::string cause = settings_file().string() +
                              " could not be read: not a regular file (" +
                              (kind == "fifo" ? "a named pipe" : "a folder") + ")";
    const OJson a = replay();
    EXPECT_EQ(a["result"], kRefusedReplay) << a.dump();
    ASSERT_FALSE(audit().empty());
    EXPECT_EQ(audit().back(), "echo deny");
    const OJson prompt = host().call("send_prompt", {{"prompt", "hello"}});
    EXPECT_EQ(prompt["error"], cause + "; no prompt is sent until it reads") << prompt.dump();
    const OJson health = host().call("health_check", OJson::object(), 60s);
    EXPECT_EQ(health["result"]["provider"]["message"], cause) << health.dump();
    EXPECT_EQ(health["result"]["provider"]["ok"], false) << health.dump();
  }
}

// No descriptor left in the process: the settings read before stay in force
// and the process goes on; once descriptors are back, so is everything else.
TEST_F(UnreadableSettings, NoDescriptorLeftKeepsTheSettingsReadBefore) {
  start();
  ASSERT_EQ(host().call("get_settings")["result"]["provider"], "ollama");
  // Below the descriptors open now: every later open fails with EMFILE.
  struct rlimit before {};
  ASSERT_EQ(::prlimit(host().pid(), RLIMIT_NOFILE, nullptr, &before), 0);
  struct rlimit tight = {3, before.rlim_max};
  ASSERT_EQ(::prlimit(host().pid(), RLIMIT_NOFILE, &tight, nullptr), 0);
  // A file that would let the tool run, which the process cannot open now.
  write_file(settings_file(),
             testing_support::patched(testing_support::declared_defaults("AppSettings"),
                                      R"({"security": {"toolOverrides": {"echo": "auto"}}})")
                 .dump(2));
  for (int i = 0; i < 3; ++i) {
    const OJson a = replay();
    EXPECT_EQ(a["result"], kRefusedReplay) << a.dump();
    const OJson s = host().call("get_settings");
    EXPECT_EQ(s["result"]["security"]["toolOverrides"]["echo"], "deny") << s.dump();
  }
  ASSERT_EQ(::prlimit(host().pid(), RLIMIT_NOFILE, &before, nullptr), 0);
  // Descriptors back: the new file reads and counts.
  EXPECT_EQ(replay()["result"],
            "**Workflow Completed**\n\nStep 1: echo\n\nAll 1 steps executed successfully");
  ASSERT_FALSE(audit().empty());
  EXPECT_EQ(audit().back(), "echo auto");
}

}  // namespace
