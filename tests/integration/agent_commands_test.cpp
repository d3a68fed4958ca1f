// The agent engine's small commands on the real binary: the system prompt
// template, approvals answered with nothing pending, recorded steps and the
// session reset before any run.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/host_process.h"
#include "support/temp_home.h"

namespace {

using testing_support::HostProcess;
using testing_support::OJson;
using testing_support::read_file;
using testing_support::TempHome;

// The built-in text is read first and kept, so the last step can prove that a reset brings back
// exactly the same text.
TEST(AgentCommands, SystemPromptSaveLoadAndReset) {
  TempHome home;
  HostProcess host(home.path());
  const auto file = home.path() / ".local/share/com.quillark.launcher/system_prompt.md";

  // Nothing has been saved in this fresh home yet, so the answer is the built-in template.
  auto builtin = host.call("get_system_prompt");
  ASSERT_EQ(builtin["ok"], true);
  const std::string text = builtin["result"];
  EXPECT_TRUE(text.starts_with("You are quillARK")) << text.substr(0, 80);
  // The model is told which system it drives: this one.
  EXPECT_TRUE(text.starts_with("You are quillARK - an intelligent AI system controller for Linux."))
      << text.substr(0, 80);
  EXPECT_EQ(text.find("macOS"), std::string::npos);
  // The placeholder comes back unexpanded.
  EXPECT_NE(text.find("{tool_context}"), std::string::npos);

  // The text is kept byte for byte: the leading blank and the final line break survive in the file
  // and in the next load.
  EXPECT_EQ(host.call("save_system_prompt", {{"prompt", " Mine {tool_context}\n"}})["result"],
            nullptr);
  EXPECT_EQ(read_file(file), " Mine {tool_context}\n");
  EXPECT_EQ(host.call("get_system_prompt")["result"], " Mine {tool_context}\n");

  // A prompt of nothing but whitespace is the reset: the call succeeds, the file is removed and
  // the built-in text applies again.
  EXPECT_EQ(host.call("save_system_prompt", {{"prompt", "\n  \t"}})["ok"], true);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(host.call("get_system_prompt")["result"], text);

  auto missing = host.call("save_system_prompt");
  EXPECT_EQ(missing["ok"], false);
  EXPECT_EQ(missing["error"], "command `save_system_prompt`: argument `prompt` is missing");
}

TEST(AgentCommands, NothingPendingNothingRecorded) {
  TempHome home;
  HostProcess host(home.path());
  // An id that no run waits for is accepted quietly, with a null result and no error.
  auto r = host.call("respond_approval", {{"requestId", "appr-1"}, {"approved", true}});
  EXPECT_EQ(r["ok"], true);
  EXPECT_EQ(r["result"], nullptr);
  // `approved` has no default: leaving it out is an error that names the argument, not a silent
  // yes or no.
  auto bad = host.call("respond_approval", {{"requestId", "appr-1"}});
  EXPECT_EQ(bad["ok"], false);
  EXPECT_NE(bad["error"].get<std::string>().find("`approved`"), std::string::npos);
  EXPECT_EQ(host.call("get_recorded_steps")["result"], OJson::array());
  EXPECT_EQ(host.call("reset_session")["result"], nullptr);
}

}  // namespace
