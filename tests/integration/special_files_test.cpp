// Special files where quillARK expects files, through the real binary: a
// named pipe nobody writes and a link to /dev/zero as the settings, a
// workflow, the system prompt, the MCP configuration and the log. Every
// command answers within a second and the process stays small.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/host_process.h"
#include "support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::HostProcess;
using testing_support::OJson;
using testing_support::TempHome;

// The process's peak resident size in KiB (VmHWM), or 0.
std::size_t peak_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("VmHWM:")) return std::stoul(line.substr(6));
  }
  return 0;
}

void plant(const fs::path& p, const std::string& kind) {
  fs::create_directories(p.parent_path());
  if (kind == "fifo") {
    ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0) << p;
  } else {
    fs::create_symlink("/dev/zero", p);
  }
}

TEST(SpecialFiles, AnsweredAtOnceWithMemoryBounded) {
  for (const std::string kind : {"fifo", "zero"}) {
    SCOPED_TRACE(kind);
    TempHome home;
    const fs::path app = home.app_folder();
    const fs::path work = home.path() / "work";
    plant(app / "settings.json", kind);
    plant(app / "workflows" / "wf-1.json", kind);
    plant(app.parent_path() / "com.quillark.launcher" / "system_prompt.md", kind);
    plant(work / "mcp-servers" / "config.json", kind);
    if (kind == "fifo") plant(app / "logs" / "quillark.log", kind);

    const auto t0 = std::chrono::steady_clock::now();
    HostProcess host(home.path(), {}, work);
    struct Call {
      const char* cmd;
      OJson args;
    };
    const Call calls[] = {
        {"get_settings", OJson::object()},
        {"load_workflows", OJson::object()},
        {"get_system_prompt", OJson::object()},
        {"start_mcp_server", OJson::object()},
        {"create_trigger",
         {{"trigger",
           {{"id", "t"},
            {"name", "W"},
            {"kind", "workflow"},
            {"payload", "wf-1"},
            {"intervalSecs", 1}}}}},
    };
    for (const auto& c : calls) {
      SCOPED_TRACE(c.cmd);
      const auto t1 = std::chrono::steady_clock::now();
      const OJson a = host.call(c.cmd, c.args, 10s);
      EXPECT_TRUE(a.contains("ok")) << a.dump();
      EXPECT_LT(std::chrono::steady_clock::now() - t1, 1s) << a.dump();
    }
    // The workflow trigger reads its file at each firing.
    auto fired = host.wait_event("trigger-result", 10s);
    ASSERT_TRUE(fired.has_value());
    EXPECT_EQ((*fired)["payload"]["ok"], false) << fired->dump();
    EXPECT_NE((*fired)["payload"]["text"].get<std::string>().find("not a regular file"),
              std::string::npos)
        << fired->dump();
    EXPECT_EQ(host.call("get_settings")["result"]["provider"], "openai");
    EXPECT_LT(peak_kib(host.pid()), 512u * 1024)
        << "the process grew to " << peak_kib(host.pid()) << " KiB";
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 20s);
  }
}

}  // namespace
