// Unpacking archives and switching the layout, in a temporary folder.
#include "update/internal/install.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

#include "support/release_kit.h"
#include "support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using testing_support::make_tar_gz;
using testing_support::read_file;
using testing_support::snapshot_tree;
using testing_support::tar_dir;
using testing_support::tar_file;
using testing_support::tar_hardlink;
using testing_support::tar_special;
using testing_support::tar_symlink;
using testing_support::tar_zeros;
using testing_support::TarEntry;
using testing_support::TempHome;
using testing_support::write_file;
using Type = TarEntry::Type;

// Builds the one entry that an archive must hold to be accepted. Tests that install several
// versions pass their own text, so the contents tell them apart.
TarEntry program(std::string text = "#!/bin/sh\necho 2.0.0\n") {
  return tar_file("bin/quillark", std::move(text), 0755);
}

// Gives each test its own installed layout in a temporary home: the folder 1.0.0 is both the
// running version and the one that the current link names. Tests later move current away from the
// running version, and the two must then be treated separately.
class Install : public ::testing::Test {
 protected:
  Install() {
    root_ = home_.path() / "lib" / "quillark";
    write_file(root_ / "1.0.0" / "bin" / "quillark", "the running program");
    // The link target is the bare folder name, relative to root_, which is also the form the
    // installer is expected to write. The write above comes first because the link needs root_ to
    // exist.
    fs::create_directory_symlink("1.0.0", root_ / "current");
    layout_ = {root_, root_ / "1.0.0"};
  }
  TempHome home_;
  fs::path root_;
  update::Layout layout_;
  update::ArchiveLimits limits_;
};

// A refused archive must leave no trace. The snapshots cover the whole temporary home and not just
// root_, so a file that escapes the layout into the home is noticed too.
TEST_F(Install, RefusesUnsafeArchivesAndLeavesTheTreeAsItWas) {
  struct Case {
    const char* name;
    std::vector<TarEntry> entries;
    std::string want;
  };
  const std::string pre = "The update archive cannot be unpacked: ";
  // Apart from the case without a program, each archive also holds a valid program(), so the named
  // fault alone causes the refusal. Links are judged from their own folder: for lib/x the first ..
  // of ../../up reaches the target folder and the second leaves it.
  const Case cases[] = {
      {"dot-dot",
       {program(), tar_file("share/../../evil", "x")},
       pre + "entry share/../../evil leaves the target folder"},
      {"absolute",
       {program(), tar_file("/tmp/evil", "x")},
       pre + "entry /tmp/evil has an absolute path"},
      {"device",
       {program(), tar_special("dev/null", Type::kCharDevice)},
       pre + "entry dev/null is a device or special file"},
      {"fifo",
       {program(), tar_special("pipe", Type::kFifo)},
       pre + "entry pipe is a device or special file"},
      {"hard link",
       {program(), tar_hardlink("bin/copy", "bin/quillark")},
       pre + "entry bin/copy is a hard link"},
      {"absolute link",
       {program(), tar_symlink("lib/x", "/etc/passwd")},
       pre + "link lib/x points outside the target folder"},
      {"link climbing out",
       {program(), tar_symlink("lib/x", "../../up")},
       pre + "link lib/x points outside the target folder"},
      {"link through a link",
       {program(), tar_symlink("a", "."), tar_symlink("b", "a/../..")},
       pre + "link b points through another entry that is not a folder"},
      {"entry inside a link",
       {program(), tar_symlink("share", "bin"), tar_file("share/x", "x")},
       pre + "entry share/x lies inside a link"},
      {"twice", {program(), program()}, pre + "entry bin/quillark appears twice"},
      {"no program", {tar_file("share/readme", "x")}, pre + "it holds no bin/quillark"},
      {"too big",
       {program(), tar_zeros("share/blob", 2u << 20)},
       pre + "it unpacks to more than 1048576 bytes"},
  };
  // 1u << 20 is 1048576 bytes, and the blob of 2u << 20 is twice that. The limit counts unpacked
  // bytes, since a run of zeros compresses to very little.
  limits_.max_unpacked_bytes = 1u << 20;
  // Taken once before the loop, so anything a case leaves behind also fails the comparison in the
  // cases after it.
  const auto before = snapshot_tree(home_.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = update::internal::install_archive(layout_, "2.0.0", make_tar_gz(c.entries), limits_);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), c.want);
    EXPECT_EQ(snapshot_tree(home_.path()), before);
  }
  auto s = update::internal::install_archive(layout_, "2.0.0", "not an archive at all", limits_);
  ASSERT_FALSE(s.ok());
  // rfind with position 0 can match only at the start, which makes this a prefix test. The detail
  // after the prefix is left open.
  EXPECT_EQ(s.error().rfind(pre, 0), 0u) << s.error();
  EXPECT_EQ(snapshot_tree(home_.path()), before);

  // The archive below has four entries, one more than allowed, and is far below the byte limit
  // still in force.
  limits_.max_entries = 3;
  s = update::internal::install_archive(
      layout_, "2.0.0",
      make_tar_gz({program(), tar_file("a", ""), tar_file("b", ""), tar_file("c", "")}), limits_);
  EXPECT_EQ(s.error(), pre + "it has more than 3 entries");
  EXPECT_EQ(snapshot_tree(home_.path()), before);
}

// Follows one layout through three installs: a new version, the same version again, and a third
// one while 1.0.0 is still running.
TEST_F(Install, InstallsBesideTheRunningVersionAndKeepsOneBack) {
  const auto running = read_file(root_ / "1.0.0" / "bin" / "quillark");
  // The entries hold the awkward but legal cases. libx.so comes before the file it points to, so a
  // link may dangle while unpacking. The link share/quillark/up climbs two levels and lands
  // exactly in the target folder, so it stays inside. Mode 06666 has to end as 0644: the set-id
  // bits go, and so does write permission for group and others.
  const std::string archive = make_tar_gz({
      tar_dir("./"),
      program(),
      tar_file("share/quillark/icon.png", "png", 06666),
      tar_symlink("lib/libx.so", "libx.so.1"),
      tar_file("lib/libx.so.1", "so"),
      tar_symlink("share/quillark/up", "../../bin/quillark"),
  });
  ASSERT_TRUE(update::internal::install_archive(layout_, "2.0.0", archive, limits_).ok());
  EXPECT_EQ(fs::read_symlink(root_ / "current"), "2.0.0");
  EXPECT_EQ(read_file(root_ / "current" / "bin" / "quillark"), "#!/bin/sh\necho 2.0.0\n");
  // The running program's file must keep its contents, as the process may still need it after the
  // switch.
  EXPECT_EQ(read_file(root_ / "1.0.0" / "bin" / "quillark"), running);
  EXPECT_EQ(fs::status(root_ / "2.0.0" / "bin" / "quillark").permissions() & fs::perms::owner_exec,
            fs::perms::owner_exec);
  // No set-id bits, nothing writable by others.
  EXPECT_EQ(fs::status(root_ / "2.0.0/share/quillark/icon.png").permissions(), fs::perms(0644));
  EXPECT_EQ(read_file(root_ / "2.0.0/lib/libx.so"), "so");
  EXPECT_EQ(read_file(root_ / "2.0.0/share/quillark/up"), "#!/bin/sh\necho 2.0.0\n");

  // The same version again changes nothing.
  const auto installed = snapshot_tree(root_);
  ASSERT_TRUE(update::internal::install_archive(layout_, "2.0.0", archive, limits_).ok());
  EXPECT_EQ(snapshot_tree(root_), installed);

  // A third version, still run from 1.0.0: 2.0.0 (what current named) and
  // the running 1.0.0 stay; so does anything this installer did not make.
  write_file(root_ / "0.9.0" / "bin" / "quillark", "old");
  // A staging folder left by an interrupted install is the one stray item that the next install
  // clears away; it is missing from the expected names below.
  write_file(root_ / ".update-new-crashed" / "x", "leftover");
  write_file(root_ / "notes" / "keep", "mine");
  ASSERT_TRUE(
      update::internal::install_archive(layout_, "3.0.0", make_tar_gz({program("v3")}), limits_)
          .ok());
  EXPECT_EQ(fs::read_symlink(root_ / "current"), "3.0.0");
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(root_)) names.insert(e.path().filename().string());
  // An exact match of the names also shows that the installer leaves no lock or staging entry
  // behind in the root.
  EXPECT_EQ(names, (std::set<std::string>{"0.9.0", "1.0.0", "2.0.0", "3.0.0", "current", "notes"}));
}

// The prune removes the older version folders it made itself; folders of
// version-like names that someone else put there (a copy kept by hand, a
// version installed another way) stay.
TEST_F(Install, PrunesOnlyVersionFoldersItMade) {
  ASSERT_TRUE(
      update::internal::install_archive(layout_, "2.0.0", make_tar_gz({program()}), limits_).ok());
  // The copies hold the same files as 2.0.0, including anything the installer may have put inside.
  // What a folder contains is therefore not enough to prove that the installer made it.
  fs::copy(root_ / "2.0.0", root_ / "2.0.0-backup", fs::copy_options::recursive);
  fs::copy(root_ / "2.0.0", root_ / "0.9.0", fs::copy_options::recursive);
  write_file(root_ / "1.5.0" / "bin" / "quillark", "installed by hand");
  // Two installs are needed to reach the prune. After 3.0.0 the folder 2.0.0 is the previous
  // version and stays; after 4.0.0 the previous one is 3.0.0, and 2.0.0 may go.
  for (const char* v : {"3.0.0", "4.0.0"}) {
    ASSERT_TRUE(
        update::internal::install_archive(layout_, v, make_tar_gz({program(v)}), limits_).ok())
        << v;
  }
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(root_)) names.insert(e.path().filename().string());
  // 2.0.0 was made here and is neither current, the one before, nor running.
  EXPECT_EQ(names, (std::set<std::string>{"0.9.0", "1.0.0", "1.5.0", "2.0.0-backup", "3.0.0",
                                          "4.0.0", "current"}));
}

// The comparison is with the version that current names, not with the running one: 1.5.0 is newer
// than the running 1.0.0 and is still refused because 3.0.0 is installed.
TEST_F(Install, RefusesAVersionOlderThanTheOneCurrentNames) {
  ASSERT_TRUE(
      update::internal::install_archive(layout_, "3.0.0", make_tar_gz({program("v3")}), limits_)
          .ok());
  const auto before = snapshot_tree(root_);
  EXPECT_EQ(update::internal::install_archive(layout_, "1.5.0", make_tar_gz({program()}), limits_)
                .error(),
            "Version 1.5.0 is older than the installed version 3.0.0");
  EXPECT_EQ(snapshot_tree(root_), before);
}

// A folder with the right name proves nothing unless current names it. Its old contents must be
// replaced, not merged with or taken for a finished install.
TEST_F(Install, ReplacesAFolderOfThatVersionThatIsNotCurrent) {
  write_file(root_ / "2.0.0" / "bin" / "quillark", "broken, rolled back by hand");
  ASSERT_TRUE(
      update::internal::install_archive(layout_, "2.0.0", make_tar_gz({program()}), limits_).ok());
  EXPECT_EQ(read_file(root_ / "current" / "bin" / "quillark"), "#!/bin/sh\necho 2.0.0\n");
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(root_)) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"1.0.0", "2.0.0", "current"}));
}

TEST_F(Install, OneInstallAtATimeAcrossProcesses) {
  const int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  // An flock lock belongs to the open file description, so this descriptor blocks the installer's
  // own even within one process. It thus stands in for a second process.
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  const auto before = snapshot_tree(home_.path());
  // The lock is held during this call, so the installer must give up at once; if it waited for the
  // lock, the test would hang.
  auto s = update::internal::install_archive(layout_, "2.0.0", make_tar_gz({program()}), limits_);
  ::close(fd);
  EXPECT_EQ(s.error(), "An update is already being installed");
  EXPECT_EQ(snapshot_tree(home_.path()), before);
  // With the lock released, the running version is refused by name. Here 1.0.0 is also what
  // current names, so this check must come before the one that accepts an installed version as
  // already done.
  EXPECT_EQ(update::internal::install_archive(layout_, "1.0.0", make_tar_gz({program()}), limits_)
                .error(),
            "Version 1.0.0 is the running version");
}

// The layout is worked out from the program's path, which must have the form
// root/version/bin/quillark, with a current link in the root.
TEST_F(Install, FindsTheLayout) {
  auto l = update::internal::find_layout(root_ / "1.0.0" / "bin" / "quillark");
  ASSERT_TRUE(l.ok());
  EXPECT_EQ(l->root, root_);
  EXPECT_EQ(l->running, root_ / "1.0.0");
  // These paths fail in different ways: no version folder with bin, the bin level missing, and a
  // path too short to climb.
  for (const fs::path& exe :
       {home_.path() / "build" / "quillark", root_ / "1.0.0" / "quillark", fs::path("/quillark")}) {
    SCOPED_TRACE(exe.string());
    EXPECT_EQ(update::internal::find_layout(exe).error(),
              "This copy of quillARK is not installed in a layout that updates can replace");
  }
  // The path itself is still right, so this shows that the current link is required as well.
  fs::remove(root_ / "current");
  EXPECT_FALSE(update::internal::find_layout(root_ / "1.0.0" / "bin" / "quillark").ok());
}

}  // namespace
