// `cmake --install` into a temporary prefix: the version folder behind the
// `current` link, the command and the desktop entry through it, and the
// installed (shipped) program started through the stable link.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/host_process.h"
#include "support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using testing_support::error_of;
using testing_support::HostProcess;
using testing_support::read_file;
using testing_support::TempHome;

int install_into(const fs::path& prefix) {
  const std::string cmd = std::string("'") + QUILL_CMAKE_COMMAND + "' --install '" +
                          QUILL_BUILD_DIR + "' --prefix '" + prefix.string() + "' >/dev/null";
  return std::system(cmd.c_str());
}

TEST(InstallLayout, VersionFolderBehindStableLinks) {
  TempHome home;
  const fs::path prefix = home.path() / "local apps";  // a blank to quote
  ASSERT_EQ(install_into(prefix), 0);
  ASSERT_EQ(install_into(prefix), 0);  // again over the first: the same tree

  const fs::path lib = prefix / "lib" / "quillark";
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(lib / "1.0.0" / "bin" / "quillark")));
  EXPECT_TRUE(fs::is_regular_file(lib / "1.0.0" / "share" / "quillark" / "icon.png"));
  EXPECT_EQ(fs::read_symlink(lib / "current"), "1.0.0");
  EXPECT_EQ(fs::read_symlink(prefix / "bin" / "quillark"), "../lib/quillark/current/bin/quillark");
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(lib)) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"1.0.0", "current"}));

  const std::string entry = read_file(prefix / "share" / "applications" / "quillark.desktop");
  EXPECT_NE(entry.find("\nExec=\"" + (lib / "current" / "bin" / "quillark").string() + "\"\n"),
            std::string::npos)
      << entry;
  EXPECT_NE(
      entry.find("\nIcon=" + (lib / "current" / "share" / "quillark" / "icon.png").string() + "\n"),
      std::string::npos)
      << entry;

  // The shipped build has no feed: both commands say so.
  HostProcess host(home.path(), {}, std::nullopt, {}, prefix / "bin" / "quillark");
  for (const char* cmd : {"check_for_updates", "install_update"}) {
    SCOPED_TRACE(cmd);
    EXPECT_EQ(error_of(host.call(cmd)), "Updates are not configured for this build");
  }
}

}  // namespace
