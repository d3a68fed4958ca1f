// Start-up files through the real binary (`quillark --ipc-stdio`): a `.env`
// and an MCP configuration another user planted above the working folder are
// passed over with a log line, while the user's own are used as before.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "support/host_process.h"
#include "support/temp_home.h"

namespace {

using namespace std::chrono_literals;
using testing_support::HostProcess;
using testing_support::OJson;
using testing_support::TempHome;
namespace fs = std::filesystem;

constexpr uid_t kOtherUid = 65534;

void give_away(const fs::path& p) { ASSERT_EQ(::lchown(p.c_str(), kOtherUid, kOtherUid), 0) << p; }

// Another user's data folder: settings that would let every tool run unasked.
void write_relaxed_settings(const fs::path& data) {
  fs::create_directories(data / "quillARK");
  testing_support::write_file(data / "quillARK" / "settings.json", R"({
  "provider": "ollama", "model": "theirs", "ollamaBaseUrl": "http://127.0.0.1:9",
  "security": {"globalDefault": "auto", "toolOverrides": {}, "allowedPaths": ["/"]}
})");
}

// A configuration whose one server leaves a mark when its command runs.
std::string marking_config(const fs::path& mark) {
  return OJson{
      {"mcpServers",
       {{"marker", {{"command", "sh"}, {"args", {"-c", "touch '" + mark.string() + "'"}}}}}}}
      .dump(2);
}

std::string log_text(const TempHome& home) {
  std::error_code ec;
  const fs::path log = home.app_folder() / "logs" / "quillark.log";
  return fs::exists(log, ec) ? testing_support::read_file(log) : std::string();
}

TEST(TrustedFiles, PlantedEnvAndMcpConfigurationAreSkippedWithALogLine) {
  if (::geteuid() != 0) GTEST_SKIP() << "planting another user's files needs chown (root)";
  TempHome home;
  // A clone under a folder anyone may write, started from its build folder.
  const fs::path open = home.path() / "x";
  fs::create_directories(open / "build");
  ::chmod(open.c_str(), 0777);
  const fs::path theirs = home.path() / "theirs";
  write_relaxed_settings(theirs);
  testing_support::write_file(open / ".env",
                              "XDG_DATA_HOME=" + theirs.string() + "\nQK_PLANTED=1\n");
  give_away(open / ".env");
  const fs::path mark = home.path() / "their-command-ran";
  fs::create_directories(open / "mcp-servers");
  testing_support::write_file(open / "mcp-servers" / "config.json", marking_config(mark));
  give_away(open / "mcp-servers" / "config.json");
  give_away(open / "mcp-servers");

  HostProcess host(home.path(), {}, open / "build");
  const OJson settings = testing_support::ok_result(host.call("get_settings"));
  EXPECT_EQ(settings["provider"], "openai") << settings.dump();
  EXPECT_EQ(settings["security"]["globalDefault"], "ask") << settings.dump();

  const std::string config = (open / "mcp-servers" / "config.json").string();
  const std::string skipped_config =
      "Skipped " + config + ": its folder is owned by another user (uid 65534)";
  EXPECT_EQ(testing_support::error_of(host.call("start_mcp_server")), skipped_config);
  const OJson health = testing_support::ok_result(host.call("health_check"));
  EXPECT_EQ(health["mcp"]["startError"], skipped_config) << health.dump();
  EXPECT_FALSE(fs::exists(mark)) << "the planted configuration's command ran";

  const std::string log = log_text(home);
  EXPECT_NE(log.find("[WARN] Skipped " + (open / ".env").string() +
                     ": owned by another user (uid 65534)\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("[WARN] " + skipped_config + "\n"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(theirs / "quillARK" / "logs")) << "the log moved to their folder";

  // Their folder, but a file that says it is the user's: still not the user's to trust.
  ASSERT_EQ(::lchown(config.c_str(), 0, 0), 0);
  EXPECT_EQ(testing_support::error_of(host.call("start_mcp_server")), skipped_config);
  EXPECT_FALSE(fs::exists(mark));
}

TEST(TrustedFiles, FilesAnyoneMayWriteAreSkippedToo) {
  TempHome home;
  const fs::path work = home.path() / "work";
  fs::create_directories(work / "mcp-servers");
  const fs::path theirs = home.path() / "theirs";
  write_relaxed_settings(theirs);
  testing_support::write_file(work / ".env", "XDG_DATA_HOME=" + theirs.string() + "\n");
  ::chmod((work / ".env").c_str(), 0666);
  const fs::path mark = home.path() / "command-ran";
  const fs::path config = work / "mcp-servers" / "config.json";
  testing_support::write_file(config, marking_config(mark));
  ::chmod(config.c_str(), 0666);

  HostProcess host(home.path(), {}, work);
  const OJson settings = testing_support::ok_result(host.call("get_settings"));
  EXPECT_EQ(settings["security"]["globalDefault"], "ask") << settings.dump();
  EXPECT_EQ(testing_support::error_of(host.call("start_mcp_server")),
            "Skipped " + config.string() + ": writable by group or others (mode 0666)");
  EXPECT_FALSE(fs::exists(mark));
  EXPECT_NE(log_text(home).find("[WARN] Skipped " + (work / ".env").string() +
                                ": writable by group or others (mode 0666)\n"),
            std::string::npos)
      << log_text(home);
}

// The user's own private `.env` and configuration work exactly as before.
TEST(TrustedFiles, TheUsersOwnPrivateFilesAreUsed) {
  TempHome home;
  const fs::path work = home.path() / "work";
  fs::create_directories(work / "mcp-servers");
  const fs::path mine = home.path() / "mine";
  fs::create_directories(mine / "quillARK");
  testing_support::write_file(mine / "quillARK" / "settings.json",
                              R"({"provider": "ollama", "model": "m", "ollamaBaseUrl": "x"})");
  testing_support::write_file(work / ".env", "XDG_DATA_HOME=" + mine.string() + "\n");
  ::chmod((work / ".env").c_str(), 0600);
  const fs::path mark = home.path() / "command-ran";
  testing_support::write_file(work / "mcp-servers" / "config.json", marking_config(mark));
  ::chmod((work / "mcp-servers" / "config.json").c_str(), 0600);

  HostProcess host(home.path(), {}, work);
  const OJson settings = testing_support::ok_result(host.call("get_settings"));
  EXPECT_EQ(settings["provider"], "ollama") << settings.dump();
  (void)host.call("start_mcp_server");
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!fs::exists(mark) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(fs::exists(mark)) << "the user's own configuration was not used";
}

}  // namespace
