// The own-files rule takes its list from the modules that own the files, so
// each module's own naming is what the rule protects.
#include "agent/internal/own_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "db/db.h"
#include "llm/llm.h"
#include "mcp_multi/mcp_multi.h"
#include "secrets/secrets.h"
#include "settings/settings.h"
#include "support/temp_home.h"
#include "update/update.h"

namespace {

namespace fs = std::filesystem;

// Compares paths as written, without resolving links or "..", so both sides must be spelled the
// same way.
bool listed(const std::vector<fs::path>& list, const fs::path& p) {
  return std::find(list.begin(), list.end(), p) != list.end();
}

TEST(OwnFiles, AreTheFilesEachModuleNames) {
  testing_support::TempHome home;
  // Asked for after TempHome has changed HOME, because the modules derive their paths from it.
  const auto own = agent::internal::own_files();
  std::vector<fs::path> named;
  named.push_back(settings::settings_file().value());
  for (const auto& f : db::store_files()) named.push_back(f);
  named.emplace_back(mcp_multi::mcp_config_path().value());
  for (const auto& f : secrets::env_file_candidates(fs::current_path())) named.push_back(f);
  for (const auto& f : llm::system_prompt_files()) named.push_back(f);
  for (const auto& f : update::installed_files()) named.push_back(f);
  // Compares whole vectors, so the order of the modules above matters too, and a file added to the
  // rule from elsewhere fails here.
  EXPECT_EQ(own, named);
}

// The names as they stand today, so a rename in a module is a visible change.
TEST(OwnFiles, NameTheKnownFiles) {
  testing_support::TempHome home;
  const auto own = agent::internal::own_files();
  const fs::path app = home.app_folder();
  // Only checks that these are present; extra entries are allowed. The last two are the ends of
  // the .env search, which climbs from the current directory to the root.
  for (const fs::path& p : {app / "settings.json", app / "quillark.db", app / "quillark.db-journal",
                            app / "quillark.db-wal", app / "quillark.db-shm",
                            home.path() / ".local/share/com.quillark.launcher/system_prompt.md",
                            home.path() / ".local/bin/quillark",
                            home.path() / ".local/share/applications/quillark.desktop",
                            fs::current_path() / ".env", fs::path("/.env")}) {
    EXPECT_TRUE(listed(own, p)) << p;
  }
  // The main database file has to come first, ahead of its journal files.
  EXPECT_EQ(db::store_files().front(), db::store_file().value());
}

// Nearest directory first, one entry per level. The root is its own parent, so the climb must stop
// there after listing "/.env" once.
TEST(OwnFiles, EnvCandidatesGoUpToTheRoot) {
  EXPECT_EQ(secrets::env_file_candidates("/a/b"),
            (std::vector<fs::path>{"/a/b/.env", "/a/.env", "/.env"}));
  EXPECT_EQ(secrets::env_file_candidates("/"), (std::vector<fs::path>{"/.env"}));
}

}  // namespace
