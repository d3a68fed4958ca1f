// The data folder and the files that hold the user's prompts, answers and
// settings, through the real binary: made private, and tightened at start
// when they are the user's own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "support/declared_records.h"
#include "support/host_process.h"
#include "support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using testing_support::HostProcess;
using testing_support::OJson;
using testing_support::TempHome;

// Uses lstat, so a link reports its own mode and not its target's. The mask drops the file type
// and keeps the permission bits with setuid, setgid and sticky, so an expected 0600 also means
// none of those three is set.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return 01000000;  // no such file: fails any comparison
  return st.st_mode & 07777;
}

struct Want {
  fs::path path;
  unsigned mode;
};

// The checks do not stop at the first mismatch, so one run shows each wrong path with its actual
// mode in octal.
void expect_modes(const std::vector<Want>& wants) {
  for (const auto& w : wants) {
    EXPECT_EQ(mode_of(w.path), w.mode) << w.path << " is 0" << std::oct << mode_of(w.path);
  }
}

TEST(PrivateFiles, NewFilesAreTheUsersAlone) {
  TempHome home;
  {
    HostProcess host(home.path());
    const OJson settings =
        testing_support::patched(testing_support::declared_defaults("AppSettings"), "{}");
    // Each command must succeed before modes are read, or a file it should have written could be
    // missing and look like a wrong mode. The workflow's id gives the file name wf-1.json, and the
    // launcher folder checked below is a sibling of the app folder.
    ASSERT_EQ(host.call("save_settings", {{"settings", settings}})["ok"], true);
    ASSERT_EQ(host.call("add_note", {{"note", "a note"}})["ok"], true);
    const OJson wf = {{"id", "wf-1"}, {"name", "W"}, {"steps", OJson::array()}};
    ASSERT_EQ(host.call("save_workflow", {{"workflow", wf}})["ok"], true);
    ASSERT_EQ(host.call("save_system_prompt", {{"prompt", "Be brief."}})["ok"], true);
  }
  const fs::path app = home.app_folder();
  expect_modes({
      {app, 0700},
      {app / "settings.json", 0600},
      {app / "quillark.db", 0600},
      {app / "logs", 0700},
      {app / "logs" / "quillark.log", 0600},
      {app / "workflows", 0700},
      {app / "workflows" / "wf-1.json", 0600},
      {app.parent_path() / "com.quillark.launcher", 0700},
      {app.parent_path() / "com.quillark.launcher" / "system_prompt.md", 0600},
  });
}

// Files and folders are first opened up with chmod, which the umask does not affect, so the
// starting modes are the same on any machine. The host must then bring them down to 0600 and 0700.
TEST(PrivateFiles, ExistingOwnFilesAreTightenedAtStart) {
  TempHome home;
  const fs::path app = home.app_folder();
  fs::create_directories(app / "logs");
  fs::create_directories(app / "workflows");
  const std::vector<fs::path> files = {app / "settings.json", app / "quillark.db",
                                       app / "quillark.db-journal", app / "logs" / "quillark.log",
                                       app / "workflows" / "wf-1.json"};
  for (const auto& f : files) {
    // The settings file gets an empty JSON object, since an empty text would not parse as JSON.
    testing_support::write_file(f, f.filename() == "settings.json" ? "{}" : "");
    ::chmod(f.c_str(), 0644);
  }
  fs::remove(app / "quillark.db");  // a store SQLite makes itself
  fs::remove(app / "quillark.db-journal");
  for (const auto& d : {app, app / "logs", app / "workflows"}) ::chmod(d.c_str(), 0755);
  // Another user's file in the folder is not ours to change.
  const fs::path theirs = app / "workflows" / "theirs.json";
  // Giving a file away needs root, so this part runs only then, and the same flag guards the
  // matching check at the end.
  const bool root = ::geteuid() == 0;
  if (root) {
    testing_support::write_file(theirs, "{}");
    ::chmod(theirs.c_str(), 0644);
    // If the owner did not change, the file would still be the user's own and its tightening would
    // be correct, so the test stops here.
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  } else {
    std::cout << "[ SKIPPED  ] another user's file: chown needs root\n";
  }
  // A link in the folder is left as it is, and so is what it names.
  const fs::path outside = home.path() / "outside.txt";
  testing_support::write_file(outside, "x");
  ::chmod(outside.c_str(), 0644);
  // A chmod through this link would change the target, which the expected 0644 on the outside file
  // would reveal.
  fs::create_symlink(outside, app / "workflows" / "link.json");
  {
    HostProcess host(home.path());
    // No saving command is sent, so the tightened modes must come from the start and not from a
    // rewrite of the files.
    ASSERT_EQ(host.call("get_settings")["ok"], true);
  }
  expect_modes({
      {app, 0700},
      {app / "settings.json", 0600},
      {app / "logs", 0700},
      {app / "logs" / "quillark.log", 0600},
      {app / "workflows", 0700},
      {app / "workflows" / "wf-1.json", 0600},
      {outside, 0644},
  });
  if (root) expect_modes({{theirs, 0644}});
}

}  // namespace
