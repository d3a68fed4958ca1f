/*
 * Checks the text side of the model code: the built-in system prompt, filling its placeholders,
 * describing and flattening a tool catalog, summaries, the price lookup and the user's stored
 * prompt template. Most tests call a function and compare strings. The template tests go through a
 * file below a temporary home, where loading falls back to the built-in prompt whenever the file
 * gives no usable text. Two of them change state outside their own objects and restore it before
 * asserting.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "llm/llm.h"
#include "platform/paths.h"
#include "platform/words.h"
#include "support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::write_file;

TEST(BuiltinTemplate, SectionsInOrderAndPlaceholders) {
  const std::string t(llm::builtin_system_prompt());
  EXPECT_TRUE(t.starts_with("You are quillARK - an intelligent AI system controller for " +
                            std::string(platform::words().system_name) + "."));
  EXPECT_TRUE(t.ends_with("chain tools as needed to fulfill it, then summarize the outcome."));
  // Listed in the order in which they must appear. "CONTEXT AWARENESS:" is here twice because the
  // prompt has to contain it twice.
  const char* sections[] = {
      "CURRENT DATE AND TIME:",
      "Today is: {current_date} ({current_weekday})",
      "Current time: {current_time}",
      "AGENT LOOP:",
      "reply with a concise final answer in natural language and DO NOT call any more tools.",
      "CORE PRINCIPLES:",
      "CRITICAL PATTERN MATCHING:",
      "⚠️",
      "INTENT RECOGNITION:",
      "COMMUNICATION INTENT:",
      "PRODUCTIVITY INTENT:",
      "SYSTEM CONTROL INTENT:",
      "MEDIA INTENT:",
      "BROWSER INTENT:",
      "MAPS INTENT:",
      "MAIL INTENT:",
      "CALENDAR INTENT:",
      "MESSAGES INTENT:",
      "REMINDERS INTENT:",
      "NOTES INTENT:",
      "CONTACTS INTENT:",
      "TIME INTENT:",
      "SMART ROUTING:",
      "CONTEXT AWARENESS:",
      "ADVANCED INTENT ANALYSIS:",
      "EXAMPLES OF SMART ROUTING:",
      "FALLBACK STRATEGY:",
      "NEVER use show_notification as a fallback - it doesn't work properly.",
      "CONTEXT AWARENESS:",
      "I didn't understand that. Try asking me to open an app, check emails, or help with "
      "something "
      "specific.",
      "AVAILABLE TOOLS:\n{tool_context}",
      "You are an INTELLIGENT AGENT."};
  std::size_t at = 0;
  for (const char* s : sections) {
    SCOPED_TRACE(s);
    const std::size_t found = t.find(s, at);
    ASSERT_NE(found, std::string::npos);
    // Resuming one past the last match keeps the order and stops a repeated heading from matching
    // the same place again.
    at = found + 1;
  }
  const char* tools[] = {
      "open_app",           "search_and_play",  "get_wifi_info",     "search_web",
      "maps_directions",    "maps_search",      "mail_read",         "mail_search",
      "mail_unread",        "mail_send",        "show_notification", "get_battery_status",
      "capture_screenshot", "calendar_create",  "calendar_events",   "send_message",
      "search_notes",       "reminders_list",   "reminders_create",  "previous_track",
      "next_track",         "play_pause_media", "get_current_track", "open_url",
      "notes_list",         "notes_create",     "messages_send",     "list_directory",
      "get_current_time",   "get_current_date", "create_task",       "contacts_search"};
  for (const char* tool : tools) {
    SCOPED_TRACE(tool);
    EXPECT_NE(t.find(tool), std::string::npos);
  }
  std::size_t arrows = 0;
  for (std::size_t p = t.find("' → "); p != std::string::npos; p = t.find("' → ", p + 1)) ++arrows;
  // Counts a closing quote followed by an arrow, as in the routing examples. Adding or removing
  // such an example in the prompt changes this number.
  EXPECT_EQ(arrows, 24u);
}

TEST(BuildSystemPrompt, FillsPlaceholdersToolContextLast) {
  // The tool context holds a placeholder of its own, which must survive as plain text. Filling in
  // the context before the dates would expand it.
  const std::string out = llm::build_system_prompt(
      "{current_date}|{current_weekday}|{current_time}|{tool_context}|{current_date}",
      "- t: uses {current_date}\n");
  std::smatch m;
  // The values come from the current time, so just their shape is checked.
  ASSERT_TRUE(std::regex_match(
      out, m,
      std::regex(
          R"((\d{4}-\d{2}-\d{2})\|(Monday|Tuesday|Wednesday|Thursday|Friday|Saturday|Sunday)\|(\d{2}:\d{2}:\d{2})\|- t: uses \{current_date\}\n\|(\d{4}-\d{2}-\d{2}))")))
      << out;
  EXPECT_EQ(llm::build_system_prompt("no placeholders", "ctx"), "no placeholders");
}

TEST(ToolContext, ServersInOrderAndFlattened) {
  const auto catalog = core::Json::parse(R"({
    "zeta": {"tools": [{"name": "z1", "description": "last", "inputSchema": {}}]},
    "alpha": {"tools": [
      {"name": "a1", "description": "first", "inputSchema": {"type": "object"}},
      {"name": "a2", "inputSchema": {}},
      {"name": "a3", "description": "third", "extra": 1}]},
    "broken": {"tools": {"name": "x"}},
    "empty": {}
  })");
  // Servers come out by name, not in input order. The count covers the whole tools array, so ALPHA
  // says 3 although a2, having no description, is not listed. Servers whose tools are missing or
  // not an array get no heading.
  EXPECT_EQ(llm::generate_tool_context(catalog),
            "\nALPHA SERVER (3 tools):\n- a1: first\n- a3: third\n"
            "\nZETA SERVER (1 tools):\n- z1: last\n");
  const core::Json flat = llm::flatten_tools(catalog);
  // Flattening keeps what the text leaves out: a2 is included, giving 3 + 1 entries, and unknown
  // members such as "extra" stay in place.
  ASSERT_EQ(flat["tools"].size(), 4u);
  EXPECT_EQ(flat["tools"][0]["name"], "a1");
  EXPECT_EQ(flat["tools"][2]["extra"], 1);
  EXPECT_EQ(flat["tools"][3]["name"], "z1");
  EXPECT_EQ(llm::generate_tool_context(core::Json::array()), "");
  EXPECT_EQ(core::dump_compact(llm::flatten_tools(core::Json("x"))), R"({"tools":[]})");
  // An empty tools array still gets a heading, unlike a missing one, and upper-casing works beyond
  // ASCII.
  EXPECT_EQ(llm::generate_tool_context(core::Json::parse(R"({"ünï": {"tools": []}})")),
            "\nÜNÏ SERVER (0 tools):\n");
}

TEST(Summarize, CollapsesAndCuts) {
  std::string long_text;
  for (int i = 0; i < 100; ++i) long_text += "ab\n";  // 300 characters
  const std::string s = llm::summarize(long_text);
  std::string want;
  // 54 * 3 = 162 characters, just enough to cut at 160. As 160 = 53 * 3 + 1, the cut falls inside
  // a word and the result ends in "a…".
  for (int i = 0; i < 54; ++i) want += "ab ";
  want = want.substr(0, 160) + "…";
  EXPECT_EQ(s, want);
  // The no-break space counts as whitespace, and whitespace at the ends is dropped.
  EXPECT_EQ(llm::summarize("  a \t\n b\u00a0c  "), "a b c");
  EXPECT_EQ(llm::summarize(""), "");
}

TEST(Prices, ExactPairsOnly) {
  struct Case {
    const char* provider;
    const char* model;
    std::optional<double> want;
  } cases[] = {
      {"anthropic", "claude-opus-4-5", 15.0},
      {"anthropic", "claude-haiku-3-5", 0.8},
      {"openai", "gpt-4o", 2.5},
      {"openai", "gpt-3.5-turbo", 0.5},
      {"OpenAI", "gpt-4o", std::nullopt},
      {"openai", "", std::nullopt},
      {"openrouter", "gpt-4o", std::nullopt},
      {"ollama", "llama3", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.provider) + "/" + c.model);
    EXPECT_EQ(llm::input_price_per_mtok(c.provider, c.model), c.want);
  }
}

TEST(TemplateFile, SaveLoadAndFallBack) {
  testing_support::TempHome home;
  const fs::path file = home.path() / ".local/share/com.quillark.launcher/system_prompt.md";
  const std::string builtin(llm::builtin_system_prompt());
  EXPECT_EQ(llm::load_system_prompt_template(), builtin);

  ASSERT_TRUE(llm::save_system_prompt("  my prompt {tool_context}\n").ok());
  // Text that is not blank is stored and loaded byte for byte, with its outer spaces and final
  // newline.
  EXPECT_EQ(read_file(file), "  my prompt {tool_context}\n");
  EXPECT_EQ(llm::load_system_prompt_template(), "  my prompt {tool_context}\n");

  write_file(file, " \n\t\n");
  EXPECT_EQ(llm::load_system_prompt_template(), builtin);
  // Invalid UTF-8 is treated like a blank file: the built-in prompt is used and no error is
  // raised.
  write_file(file, "bad \xff utf8");
  EXPECT_EQ(llm::load_system_prompt_template(), builtin);

  // Puts a file in place first, so that the blank save below has something to delete. Saving blank
  // text is how the built-in prompt is restored.
  ASSERT_TRUE(llm::save_system_prompt("x").ok());
  ASSERT_TRUE(llm::save_system_prompt(" \n ").ok());
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(llm::load_system_prompt_template(), builtin);
  ASSERT_TRUE(llm::save_system_prompt("").ok());  // nothing to remove: still fine
}

TEST(TemplateFile, SaveErrors) {
  testing_support::TempHome home;
  // The data folder's parent is a file: the folder cannot be made.
  fs::create_directories(home.path() / ".local");
  write_file(home.path() / ".local/share", "not a folder");
  auto r = llm::save_system_prompt("p");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("Failed to create app data dir: ")) << r.error();

  platform::simulate_no_home_for_testing(true);
  auto none = llm::save_system_prompt("p");
  // Switched back before the assertions, because a failing ASSERT leaves the test at once and
  // later tests would run without a home.
  platform::simulate_no_home_for_testing(false);
  ASSERT_FALSE(none.ok());
  EXPECT_TRUE(none.error().starts_with("Failed to get app data dir: ")) << none.error();
  EXPECT_EQ(llm::load_system_prompt_template(), std::string(llm::builtin_system_prompt()));
}

TEST(TemplateFile, UnwritableFolder) {
  // Root bypasses the permission bits, so the save would succeed and the test would fail.
  if (geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  testing_support::TempHome home;
  const fs::path dir = home.path() / ".local/share/com.quillark.launcher";
  fs::create_directories(dir);
  // Read and search but no write: the folder exists, so creating it is no problem and the failure
  // comes from writing the file, which has its own message.
  chmod(dir.c_str(), 0500);
  auto r = llm::save_system_prompt("p");
  // Restored before the assertions, since a failing one would otherwise leave the folder locked
  // when the temporary home goes away.
  chmod(dir.c_str(), 0700);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("Failed to save system prompt: ")) << r.error();
}

}  // namespace
