/*
 * Exercises how settings are located, saved and loaded, working in a temporary home so that the
 * checks run against real files. A typical test prepares the folder, calls save or load, then
 * compares both the returned result and what is left on disk. Load has no way to report an error
 * and falls back to the defaults, whereas save returns an error whose opening words the tests pin.
 * The simulated missing home and the damaged-file log are hooks shared by the whole process, so
 * the tests that set them also reset them.
 */
#include "settings/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "support/temp_home.h"

namespace {

using testing_support::read_file;
using testing_support::TempHome;
using testing_support::write_file;

TEST(Settings, SaveWritesThePrettyFormAndLoadReadsItBack) {
  TempHome home;
  settings::AppSettings s;
  s.provider = "anthropic";
  s.security.tool_overrides = {{"write_file", "deny"}};
  s.security.allowed_paths = {"/tmp/a", "/tmp/b"};
  // Set from a whole number, yet the file must show 2.0: the field is written in its
  // floating-point form.
  s.max_cost_usd_per_session = 2;
  ASSERT_TRUE(settings::save(s).ok());
  // Compared byte for byte, so key order, the two-space indent and the absence of a final newline
  // all count. Fields the test leaves alone appear with their defaults, such as 8 steps.
  EXPECT_EQ(read_file(home.app_folder() / "settings.json"),
            "{\n"
            "  \"provider\": \"anthropic\",\n"
            "  \"model\": \"gpt-4o-mini\",\n"
            "  \"ollamaBaseUrl\": \"http://localhost:11434\",\n"
            "  \"security\": {\n"
            "    \"globalDefault\": \"ask\",\n"
            "    \"toolOverrides\": {\n"
            "      \"write_file\": \"deny\"\n"
            "    },\n"
            "    \"allowedPaths\": [\n"
            "      \"/tmp/a\",\n"
            "      \"/tmp/b\"\n"
            "    ]\n"
            "  },\n"
            "  \"maxStepsPerSession\": 8,\n"
            "  \"maxCostUsdPerSession\": 2.0\n"
            "}");
  EXPECT_EQ(settings::load(), s);
  // No temporary file is left beside it.
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(home.app_folder())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

// With no file present, load gives the defaults, and the created folder is its one visible effect
// on disk.
TEST(Settings, LoadCreatesTheFolderButNotTheFile) {
  TempHome home;
  EXPECT_EQ(settings::load(), settings::AppSettings::default_());
  EXPECT_TRUE(std::filesystem::is_directory(home.app_folder()));
  EXPECT_FALSE(std::filesystem::exists(home.app_folder() / "settings.json"));
}

TEST(Settings, XdgDataHomeMustBeAbsolute) {
  TempHome home;
  // The XDG base directory rules require absolute paths, so a relative value is ignored and the
  // path falls back to the folder under the home.
  setenv("XDG_DATA_HOME", "relative/dir", 1);
  auto p = settings::settings_path();
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(*p, home.app_folder() / "settings.json");
  const auto xdg = home.path() / "xdg";
  // The variable is read afresh on each settings_path call, otherwise this second value would have
  // no effect.
  setenv("XDG_DATA_HOME", xdg.c_str(), 1);
  p = settings::settings_path();
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(*p, xdg / "quillARK" / "settings.json");
}

TEST(Settings, NoHomeFolder) {
  TempHome home;
  platform::simulate_no_home_for_testing(true);
  EXPECT_EQ(settings::load(), settings::AppSettings::default_());
  auto saved = settings::save(settings::AppSettings::default_());
  // Switched off before the assertions, because a failing ASSERT leaves the test at once and would
  // keep the flag set for later tests.
  platform::simulate_no_home_for_testing(false);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "Could not find config directory");
}

TEST(Settings, FolderThatCannotBeCreated) {
  TempHome home;
  // A file where the folder should be.
  write_file(home.path() / ".local" / "share", "not a folder");
  auto saved = settings::save(settings::AppSettings::default_());
  ASSERT_FALSE(saved.ok());
  // rfind with start position 0 can match only at the beginning, which makes this a starts-with
  // check; the rest of the message is left open.
  EXPECT_EQ(saved.error().rfind("Failed to create config directory: ", 0), 0u) << saved.error();
}

TEST(Settings, TargetThatCannotBeReplaced) {
  TempHome home;
  // A directory with an entry in it occupies the target path, so a plain file cannot take its
  // place. The last check shows that the failed save did not clear it away.
  std::filesystem::create_directories(home.app_folder() / "settings.json" / "inside");
  auto saved = settings::save(settings::AppSettings::default_());
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().rfind("Failed to save settings: ", 0), 0u) << saved.error();
  EXPECT_TRUE(std::filesystem::is_directory(home.app_folder() / "settings.json" / "inside"));
}

TEST(Settings, FailedSaveKeepsThePreviousFile) {
  if (geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  TempHome home;
  settings::AppSettings s;
  s.model = "first";
  ASSERT_TRUE(settings::save(s).ok());
  // Mode 0555 allows listing and entering the folder but not adding, renaming or removing entries.
  // Writing to the existing settings.json is governed by that file's own mode, so a save that
  // wrote in place could succeed here and fail the test.
  chmod(home.app_folder().c_str(), 0555);
  s.model = "second";
  auto saved = settings::save(s);
  // Restored before the assertions, so an early exit cannot leave behind a folder whose entries
  // can no longer be deleted.
  chmod(home.app_folder().c_str(), 0755);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().rfind("Failed to save settings: ", 0), 0u) << saved.error();
  EXPECT_EQ(settings::load().model, "first");
}

// Copies of a settings file that does not read: one per content, whatever
// reads it first, each logged once and never overwritten by a later one.
TEST(Settings, DamagedFilesAreKeptOncePerContentAndNeverOverwritten) {
  TempHome home;
  std::vector<std::string> lines;
  settings::set_damaged_file_log([&](std::string_view l) { lines.emplace_back(l); });
  const auto file = home.app_folder() / "settings.json";
  // Returns the contents of the kept copies, relying only on the prefix of their names. Sorting is
  // needed because directory iteration has no defined order.
  const auto copies = [&] {
    std::vector<std::string> held;
    for (const auto& e : std::filesystem::directory_iterator(home.app_folder())) {
      if (e.path().filename().string().starts_with("settings.json.damaged-")) {
        held.push_back(read_file(e.path()));
      }
    }
    std::sort(held.begin(), held.end());
    return held;
  };
  settings::AppSettings mine;
  mine.model = "mine";

  // The closing brace is missing. The text is 30 characters long, hence the column 30 in the
  // expected error.
  const std::string first = "{\"provider\": \"a\", \"model\": \"b\"";
  write_file(file, first);
  EXPECT_EQ(settings::load(), settings::AppSettings::default_());
  // Loading the same damaged content a second time must add neither a copy nor a log line, as the
  // counts further down confirm.
  EXPECT_EQ(settings::load(), settings::AppSettings::default_());
  auto damaged = settings::damaged_file();
  ASSERT_TRUE(damaged.has_value());
  EXPECT_EQ(damaged->error, "EOF while parsing at line 1 column 30");
  ASSERT_TRUE(damaged->kept_as.ok()) << damaged->kept_as.error();
  EXPECT_EQ(settings::describe(*damaged),
            "settings.json could not be read (EOF while parsing at line 1 column 30); the "
            "defaults are in use; your file is kept as " +
                damaged->kept_as->string());
  ASSERT_TRUE(settings::save(mine).ok());
  EXPECT_EQ(settings::load(), mine);
  EXPECT_FALSE(settings::damaged_file().has_value());
  EXPECT_EQ(copies(), std::vector<std::string>{first});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Could not read " + file.string() +
                          " (EOF while parsing at line 1 column 30); the defaults are in use; "
                          "the file is kept as " +
                          damaged->kept_as->string());

  // Damaged again, differently, within the same second: a second copy.
  const std::string second = first + "}}";
  // No load happens between this write and the save, so save itself has to notice the unreadable
  // file and keep a copy before replacing it.
  write_file(file, second);
  ASSERT_TRUE(settings::save(mine).ok());
  EXPECT_EQ(copies(), (std::vector<std::string>{first, second}));
  EXPECT_EQ(lines.size(), 2u);
  // The first content again: its copy is there already.
  write_file(file, first);
  ASSERT_TRUE(settings::save(mine).ok());
  EXPECT_EQ(copies(), (std::vector<std::string>{first, second}));
  EXPECT_EQ(lines.size(), 2u);
  // The callback refers to the local lines vector and must not be called after that is gone.
  settings::set_damaged_file_log(nullptr);
}

// When the damaged file cannot be copied, the save writes nothing.
TEST(Settings, ADamagedFileThatCannotBeKeptIsNotReplaced) {
  if (geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  TempHome home;
  const auto file = home.app_folder() / "settings.json";
  write_file(file, "{");
  chmod(home.app_folder().c_str(), 0555);
  auto saved = settings::save(settings::AppSettings::default_());
  chmod(home.app_folder().c_str(), 0755);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().rfind("Failed to save settings: the unreadable settings.json could not "
                                "be kept: ",
                                0),
            0u)
      << saved.error();
  EXPECT_EQ(read_file(file), "{");
}

}  // namespace
