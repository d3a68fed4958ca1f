#include "settings/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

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
  s.max_cost_usd_per_session = 2;
  ASSERT_TRUE(settings::save(s).ok());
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

TEST(Settings, LoadCreatesTheFolderButNotTheFile) {
  TempHome home;
  EXPECT_EQ(settings::load(), settings::AppSettings::default_());
  EXPECT_TRUE(std::filesystem::is_directory(home.app_folder()));
  EXPECT_FALSE(std::filesystem::exists(home.app_folder() / "settings.json"));
}

TEST(Settings, XdgDataHomeMustBeAbsolute) {
  TempHome home;
  setenv("XDG_DATA_HOME", "relative/dir", 1);
  auto p = settings::settings_path();
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(*p, home.app_folder() / "settings.json");
  const auto xdg = home.path() / "xdg";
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
  EXPECT_EQ(saved.error().rfind("Failed to create config directory: ", 0), 0u) << saved.error();
}

TEST(Settings, TargetThatCannotBeReplaced) {
  TempHome home;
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
  chmod(home.app_folder().c_str(), 0555);
  s.model = "second";
  auto saved = settings::save(s);
  chmod(home.app_folder().c_str(), 0755);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().rfind("Failed to save settings: ", 0), 0u) << saved.error();
  EXPECT_EQ(settings::load().model, "first");
}

}  // namespace
