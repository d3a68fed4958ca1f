/*
 * Checks that file reads and log appends refuse unsuitable files quickly and with an exact reason.
 * The first test is a table: each case builds a file in its own fresh folder, reads it with
 * read_guarded under its rules, and compares the refusal, the reason text and whether bytes came
 * back. The other two tests give pipes and an endless device to the plain readers and to
 * append_to_file, which have to answer within a second. Cases that hand files to another user run
 * only as root.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::ReadRefusal;
using platform::ReadRules;

// The expected reasons in the table spell this number out, so change both together.
constexpr uid_t kOtherUid = 65534;

// chown to another user needs root; as a normal user those cases are skipped.
bool can_chown() { return ::geteuid() == 0; }

// On Linux ru_maxrss is the peak resident size in KiB. It never falls, so a later reading also
// shows memory that was taken and given back in the meantime.
std::size_t resident_kib() {
  struct rusage u {};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<std::size_t>(u.ru_maxrss);
}

struct Case {
  std::string name;
  std::function<void(const fs::path& file)> make;  // makes `file` (its folder exists, 0700)
  ReadRules rules;
  ReadRefusal want;
  std::string reason;  // expected reason (empty: read)
  bool needs_chown = false;
};

// Rules that demand the user's own file. With `root` a file owned by root passes as well; with
// `folder` the owner and mode of the containing folder are checked too.
ReadRules own(bool root = false, bool folder = false) {
  ReadRules r;
  r.own_only = true;
  r.root_allowed = root;
  r.folder_too = folder;
  return r;
}
// The bound is inclusive: with n = 10, a file of 10 bytes is read and one of 11 is refused.
ReadRules bounded(std::size_t n) {
  ReadRules r;
  r.max_bytes = n;
  return r;
}

// The mode is set by chmod after the write because the umask trims the mode of a new file: 0666
// under umask 022 would come out as 0644. Setting 0000 first would also stop a normal user from
// writing the text.
void plain(const fs::path& f, const std::string& text, unsigned mode) {
  testing_support::write_file(f, text);
  ::chmod(f.c_str(), mode);
}

TEST(GuardedReadTest, RefusesWhatIsNotTheUsersOwnRegularFile) {
  testing_support::TempHome home;
  const std::vector<Case> cases = {
      {"own private file", [](const fs::path& f) { plain(f, "A=1\n", 0600); }, own(),
       ReadRefusal::none, ""},
      {"own file readable by all", [](const fs::path& f) { plain(f, "A=1\n", 0644); }, own(),
       ReadRefusal::none, ""},
      {"missing", [](const fs::path&) {}, own(), ReadRefusal::missing,
       "No such file or directory (os error 2)"},
      {"own file anyone may write", [](const fs::path& f) { plain(f, "A=1\n", 0666); }, own(),
       ReadRefusal::not_trusted, "writable by group or others (mode 0666)"},
      {"own file the group may write", [](const fs::path& f) { plain(f, "A=1\n", 0620); }, own(),
       ReadRefusal::not_trusted, "writable by group or others (mode 0620)"},
      {"writable by others without own_only", [](const fs::path& f) { plain(f, "A=1\n", 0666); },
       ReadRules{}, ReadRefusal::none, ""},
      {"another user's file",
       [](const fs::path& f) {
         plain(f, "A=1\n", 0644);
         // A failed ASSERT here leaves only this lambda; the loop below still goes on to read the
         // file.
         ASSERT_EQ(::chown(f.c_str(), kOtherUid, kOtherUid), 0);
       },
       own(), ReadRefusal::not_trusted, "owned by another user (uid 65534)", true},
      {"root's file, root allowed",
       [](const fs::path& f) {
         plain(f, "A=1\n", 0644);
         ASSERT_EQ(::chown(f.c_str(), 0, 0), 0);
       },
       own(true), ReadRefusal::none, "", true},
      {"a link another user made to the user's file",
       [](const fs::path& f) {
         plain(f.string() + ".mine", "A=1\n", 0600);
         fs::create_symlink(f.string() + ".mine", f);
         // lchown changes the link and not its target. The target stays the user's own with mode
         // 0600, so the refusal can come only from the link's owner.
         ASSERT_EQ(::lchown(f.c_str(), kOtherUid, kOtherUid), 0);
       },
       own(), ReadRefusal::not_trusted, "a link owned by another user (uid 65534)", true},
      {"the user's own link to the user's file",
       [](const fs::path& f) {
         plain(f.string() + ".mine", "A=1\n", 0600);
         fs::create_symlink(f.string() + ".mine", f);
       },
       own(), ReadRefusal::none, ""},
      {"folder anyone may write",
       [](const fs::path& f) {
         // The file itself would pass, so what is refused here is the folder.
         plain(f, "A=1\n", 0600);
         ::chmod(f.parent_path().c_str(), 0777);
       },
       own(false, true), ReadRefusal::not_trusted,
       "its folder is writable by group or others (mode 0777)"},
      {"another user's folder",
       [](const fs::path& f) {
         plain(f, "A=1\n", 0600);
         ASSERT_EQ(::chown(f.parent_path().c_str(), kOtherUid, kOtherUid), 0);
       },
       own(false, true), ReadRefusal::not_trusted,
       "its folder is owned by another user (uid 65534)", true},
      {"a folder", [](const fs::path& f) { fs::create_directory(f); }, ReadRules{},
       ReadRefusal::unreadable, "not a regular file (a folder)"},
      {"a named pipe", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); },
       ReadRules{}, ReadRefusal::unreadable, "not a regular file (a named pipe)"},
      {"a link to /dev/zero", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); },
       ReadRules{}, ReadRefusal::unreadable, "not a regular file (a device)"},
      {"larger than the bound", [](const fs::path& f) { plain(f, std::string(11, 'x'), 0600); },
       bounded(10), ReadRefusal::unreadable, "larger than 10 bytes"},
      {"exactly the bound", [](const fs::path& f) { plain(f, std::string(10, 'x'), 0600); },
       bounded(10), ReadRefusal::none, ""},
      {"larger than a MiB bound",
       [](const fs::path& f) { plain(f, std::string((1 << 20) + 1, 'x'), 0600); }, bounded(1 << 20),
       ReadRefusal::unreadable, "larger than 1 MiB"},
      {"no permission (root reads anyway)", [](const fs::path& f) { plain(f, "A=1\n", 0000); },
       ReadRules{}, ::geteuid() == 0 ? ReadRefusal::none : ReadRefusal::unreadable,
       ::geteuid() == 0 ? "" : "Permission denied (os error 13)"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_chown && !can_chown()) {
      std::cout << "[ SKIPPED  ] " << c.name << ": chown to another user needs root\n";
      continue;
    }
    // A fresh folder for each case keeps one case's folder mode or owner from reaching the next.
    // The number advances only for cases that run.
    const fs::path dir = home.path() / ("case" + std::to_string(n++));
    fs::create_directory(dir);
    ::chmod(dir.c_str(), 0700);
    const fs::path file = dir / "file";
    c.make(file);
    const auto t0 = std::chrono::steady_clock::now();
    const platform::GuardedRead got = platform::read_guarded(file, c.rules);
    // Opening a pipe without a writer would normally block, and /dev/zero never ends, so a reader
    // that does not check the file type first would hang or run on here.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
    EXPECT_EQ(got.refusal, c.want) << got.reason;
    EXPECT_EQ(got.reason, c.reason);
    // Works in both directions because every case that should be read writes at least one byte.
    EXPECT_EQ(got.bytes.empty(), c.want != ReadRefusal::none);
  }
}

// A pipe with a writer that never writes, and a link to an endless device: the
// plain readers answer at once with a reason, and memory does not grow.
TEST(GuardedReadTest, SpecialFilesAnswerAtOnceWithMemoryBounded) {
  testing_support::TempHome home;
  const fs::path fifo = home.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // On Linux, opening a pipe for both reading and writing succeeds without a peer. With a writer
  // present, a plain read would wait for data instead of seeing the end.
  const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);  // keeps the pipe open
  ASSERT_GE(writer, 0);
  const fs::path zero = home.path() / "zero";
  fs::create_symlink("/dev/zero", zero);
  const std::size_t before = resident_kib();
  for (const fs::path& p : {fifo, zero}) {
    const auto t0 = std::chrono::steady_clock::now();
    auto bytes = platform::read_file_bytes(p);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s) << p;
    ASSERT_FALSE(bytes.ok()) << p;
    // Only the start is compared, since the rest names the kind of file and differs between the
    // pipe and the device.
    EXPECT_TRUE(bytes.error().starts_with("not a regular file")) << bytes.error();
    auto text = platform::read_text_file(p);
    EXPECT_FALSE(text.ok());
  }
  // The allowance is 64 * 1024 KiB, that is 64 MiB above the peak measured before the reads.
  EXPECT_LT(resident_kib(), before + 64 * 1024) << "reading grew the process";
  ::close(writer);
}

// The log's appends neither block on a pipe nor go anywhere but a regular file,
// and a new file is the owner's alone.
TEST(GuardedReadTest, AppendsOnlyToRegularFilesCreatedPrivate) {
  testing_support::TempHome home;
  const fs::path log = home.path() / "new.log";
  ASSERT_TRUE(platform::append_to_file(log, "one\n").ok());
  struct stat st {};
  ASSERT_EQ(::stat(log.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds, leaving the permissions alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const fs::path fifo = home.path() / "fifo.log";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // With a reader present, opening the pipe for writing would succeed, so the append has to be
  // refused because of the kind of file.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // a reader that never reads
  ASSERT_GE(reader, 0);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(platform::append_to_file(fifo, "two\n").ok());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
  ::close(reader);
  const auto t1 = std::chrono::steady_clock::now();
  // With the reader closed, a blocking open for writing would wait for a new one; the append must
  // still return in time.
  EXPECT_FALSE(platform::append_to_file(fifo, "three\n").ok());  // no reader at all
  EXPECT_LT(std::chrono::steady_clock::now() - t1, 1s);
}

}  // namespace
