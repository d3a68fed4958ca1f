/*
 * Holds the Linux file operations: whole-file replacement, guarded reads, creation and tightening
 * of private files and folders, appending, and locks. Paths are checked for NUL before they reach
 * the kernel, and failures come back as error text made from errno. A replacement goes through a
 * temporary file beside its target, whose name carries the writer's pid, so that a later process
 * can tell which leftovers are dead and remove them. Reads pass through one routine that judges
 * the opened descriptor and enforces a size limit. Locks rest on flock and last as long as their
 * descriptor stays open.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <system_error>

#include "core/sys_error.h"
#include "core/text.h"
#include "platform/linux/internal/write_all.h"

namespace platform {
namespace {

using core::err;
using core::holds_nul;
using core::kNulInText;
using core::system_error_text;

// The name lies in the target's own folder because rename cannot cross file systems. The pid
// separates processes, the counter separates calls within one, and the random part helps where a
// pid is used again. Keep the format in step with temporary_owner, which parses it.
std::filesystem::path temporary_beside(const std::filesystem::path& target) {
  static std::atomic<std::uint64_t> counter{0};
  thread_local std::mt19937_64 random{std::random_device{}()};
  return target.parent_path() /
         ("." + target.filename().string() + "." + std::to_string(::getpid()) + "-" +
          std::to_string(counter++) + "-" + std::to_string(random() % 1'000'000) + ".tmp");
}

// Our temporary names: "." + file name + "." + pid + "-" + n + "-" + n + ".tmp".
// The writer's pid, when `name` is one of them.
std::optional<pid_t> temporary_owner(std::string_view name) {
  // For ".notes.txt.4711-0-52.tmp" the suffix goes first, then the last dot splits off
  // "4711-0-52", and the result is 4711. Dots within the file name do no harm, since the search
  // runs from the right.
  if (!name.starts_with('.') || !name.ends_with(".tmp")) return std::nullopt;
  name.remove_suffix(4);
  const std::size_t dot = name.rfind('.');
  // A dot at position 0 is the leading one, so no file name stands between it and the numbers.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string_view tail = name.substr(dot + 1);  // pid-n-n
  std::array<std::uint64_t, 3> parts{};
  std::size_t at = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // The first two numbers end at a dash and the third at the end of the text. A further dash
    // therefore lands inside the third part and fails the digit test.
    const std::size_t end = i + 1 < parts.size() ? tail.find('-', at) : tail.size();
    if (end == std::string_view::npos || end == at) return std::nullopt;
    for (std::size_t k = at; k < end; ++k) {
      if (tail[k] < '0' || tail[k] > '9') return std::nullopt;
      parts[i] = parts[i] * 10 + static_cast<std::uint64_t>(tail[k] - '0');
      // Testing after each digit keeps the value small enough that the next multiplication by ten
      // cannot overflow 64 bits, and makes the cast to pid_t below lossless.
      if (parts[i] > std::numeric_limits<pid_t>::max()) return std::nullopt;
    }
    at = end + 1;
  }
  return static_cast<pid_t>(parts[0]);
}

// A writer killed between creating its temporary file and renaming it
// leaves the file behind. Removes, from `folder`, our temporary files whose
// writer has ended, and any older than a save could ever take (its pid may
// have been reused).
void remove_stale_temporaries(const std::filesystem::path& folder) {
  constexpr auto kOld = std::chrono::hours(1);
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const std::optional<pid_t> owner = temporary_owner(name);
    if (!owner) continue;
    std::error_code sec;
    if (!it->is_regular_file(sec)) continue;
    // Signal 0 delivers nothing and just asks whether the process exists. ESRCH alone means it is
    // gone; EPERM means it lives under another user. Pid 0 is settled first, because kill would
    // take it as the caller's own process group.
    bool stale = *owner == 0 || (::kill(*owner, 0) != 0 && errno == ESRCH);
    if (!stale) {
      const auto written = it->last_write_time(sec);
      // An unreadable time leaves the file in place.
      stale = !sec && std::filesystem::file_time_type::clock::now() - written > kOld;
    }
    if (stale) ::unlink(it->path().c_str());
  }
}

// A folder's leftovers can only come from an earlier process, or from a
// writer of this process that was not killed and removes its own; one look
// per folder in a process life is therefore enough.
void remove_stale_temporaries_once(const std::filesystem::path& folder) {
  static std::mutex mutex;
  static std::set<std::filesystem::path> cleaned;
  {
    std::lock_guard lock(mutex);
    // The folder is marked before it is cleaned, so the lock is not held during the walk, and a
    // second caller returns at once even if the first is still cleaning. Normalising makes "a/./b"
    // and "a/b" count as one folder.
    if (!cleaned.insert(folder.lexically_normal()).second) return;
  }
  remove_stale_temporaries(folder);
}

}  // namespace

// Readers of the target see either the old content or the new, because the name changes hands in a
// single rename. The new file has mode 0600 whatever the old one had, and a target that is a
// symbolic link is itself replaced, not the file it points to; link_end finds that file.
core::Status replace_file(const std::filesystem::path& target, std::string_view text) {
  // c_str() ends at the first NUL, so without this test the call would act on a shorter, different
  // path. The other functions here that take a path begin the same way.
  if (holds_nul(target.native())) return err(std::string(kNulInText));
  const std::filesystem::path tmp = temporary_beside(target);
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return err(system_error_text(errno));
  // Takes the error code by value, so the unlink cannot overwrite the errno being reported.
  auto fail = [&](int e) {
    ::unlink(tmp.c_str());
    return err(system_error_text(e));
  };
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved before close, which may set errno itself.
      const int e = errno;
      ::close(fd);
      return fail(e);
    }
    written += static_cast<std::size_t>(n);
  }
  // The data must be on disk before the rename; otherwise a crash could leave the target's name on
  // an empty or partial file.
  if (::fsync(fd) != 0) {
    const int e = errno;
    ::close(fd);
    return fail(e);
  }
  if (::close(fd) != 0) return fail(errno);
  if (::rename(tmp.c_str(), target.c_str()) != 0) return fail(errno);
  // Runs after the replacement has succeeded, and its own failures do not change the result.
  remove_stale_temporaries_once(target.parent_path());
  return {};
}

// Follows a chain of links by hand to the path at its end. Unlike realpath it accepts an end that
// does not exist yet, so a caller can learn where a file would be created. Links in the parent
// folders are left unresolved.
core::Result<std::filesystem::path> link_end(const std::filesystem::path& path) {
  if (holds_nul(path.native())) return err(std::string(kNulInText));
  std::filesystem::path at = path;
  for (int links = 0;; ++links) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0) {
      if (errno == ENOENT) return at;
      return err(system_error_text(errno));
    }
    if (!S_ISLNK(st.st_mode)) return at;
    // Forty links may be followed; meeting another one is reported as a loop.
    if (links == 40) return err(system_error_text(ELOOP));
    // Some kernel-made links report size 0, hence the fallback of 255. readlink adds no
    // terminator, so the string is cut to the returned length afterwards.
    std::string named(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(at.c_str(), named.data(), named.size());
    if (n < 0) return err(system_error_text(errno));
    named.resize(static_cast<std::size_t>(n));
    const std::filesystem::path next(named);
    // A relative link counts from the folder holding it: "/etc/app.conf" pointing to "conf/a"
    // gives "/etc/conf/a".
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
}

// Returns nothing when owner and mode are acceptable, else a phrase that read_guarded can put
// after "its folder is ". Mode 0664 has the group write bit 0020 and is refused; 0644 passes.
std::optional<std::string> untrusted_reason(unsigned owner, unsigned mode, bool root_allowed) {
  const uid_t me = ::geteuid();
  if (owner != me && !(root_allowed && owner == 0)) {
    return "owned by another user (uid " + std::to_string(owner) + ")";
  }
  if ((mode & (S_IWGRP | S_IWOTH)) != 0) {
    char octal[8];
    // The mask drops the file type bits and leaves at most four octal digits, which fit the buffer
    // with their terminator.
    std::snprintf(octal, sizeof octal, "%04o", mode & 07777);
    return std::string("writable by group or others (mode ") + octal + ")";
  }
  return std::nullopt;
}

// The checks run from the outside in: folder, link, opened file, size. The ownership checks apply
// just under own_only, and the folder's needs folder_too as well; the regular-file test and the
// size limit hold for any rules.
GuardedRead read_guarded(const std::filesystem::path& path, const ReadRules& rules) {
  auto refuse = [](ReadRefusal kind, std::string reason) {
    GuardedRead r;
    r.refusal = kind;
    r.reason = std::move(reason);
    return r;
  };
  auto from_errno = [&](int e) {
    return refuse(e == ENOENT || e == ENOTDIR ? ReadRefusal::missing : ReadRefusal::unreadable,
                  system_error_text(e));
  };
  if (holds_nul(path.native())) return refuse(ReadRefusal::unreadable, std::string(kNulInText));

  // The folder is opened first and the file through it, so both judgements
  // hold for the very file read.
  OwnedFd folder;
  int at = AT_FDCWD;
  std::filesystem::path name = path;
  if (rules.own_only && rules.folder_too) {
    std::filesystem::path parent = path.parent_path();
    // A bare file name has no parent part, and its folder is the current one.
    if (parent.empty()) parent = ".";
    folder = OwnedFd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) return from_errno(errno);
    struct stat fs {};
    if (::fstat(folder.get(), &fs) != 0) return from_errno(errno);
    if (auto why = untrusted_reason(fs.st_uid, fs.st_mode, rules.root_allowed)) {
      return refuse(ReadRefusal::not_trusted, "its folder is " + *why);
    }
    at = folder.get();
    name = path.filename();
  }
  if (rules.own_only) {
    struct stat ls {};
    // openat below follows a final link, and fstat then sees just the file behind it, so the
    // link's own owner has to be examined here.
    if (::fstatat(at, name.c_str(), &ls, AT_SYMLINK_NOFOLLOW) != 0) return from_errno(errno);
    if (S_ISLNK(ls.st_mode) && ls.st_uid != ::geteuid() &&
        !(rules.root_allowed && ls.st_uid == 0)) {
      return refuse(ReadRefusal::not_trusted,
                    "a link owned by another user (uid " + std::to_string(ls.st_uid) + ")");
    }
  }
  // O_NONBLOCK keeps the open from waiting for a writer on a named pipe, which the type test then
  // refuses. O_NOCTTY keeps a terminal from becoming the controlling one.
  OwnedFd fd(::openat(at, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return from_errno(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return from_errno(errno);
  if (!S_ISREG(st.st_mode)) {
    const char* kind = S_ISDIR(st.st_mode)                          ? "a folder"
                       : S_ISFIFO(st.st_mode)                       ? "a named pipe"
                       : S_ISSOCK(st.st_mode)                       ? "a socket"
                       : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                                                                    : "a special file";
    return refuse(ReadRefusal::unreadable, std::string("not a regular file (") + kind + ")");
  }
  if (rules.own_only) {
    if (auto why = untrusted_reason(st.st_uid, st.st_mode, rules.root_allowed)) {
      return refuse(ReadRefusal::not_trusted, *why);
    }
  }
  // Whole MiB are named as such: a limit of 5242880 gives "larger than 5 MiB", while 1500000 is
  // not a multiple and is given in bytes.
  auto too_large = [&] {
    const std::size_t mib = rules.max_bytes >> 20;
    return refuse(ReadRefusal::unreadable,
                  mib > 0 && (rules.max_bytes & ((std::size_t{1} << 20) - 1)) == 0
                      ? "larger than " + std::to_string(mib) + " MiB"
                      : "larger than " + std::to_string(rules.max_bytes) + " bytes");
  };
  // Refuses early, before memory is reserved or anything read; the loop below repeats the test on
  // the bytes that really arrive.
  if (st.st_size > 0 && static_cast<std::uint64_t>(st.st_size) > rules.max_bytes) {
    return too_large();
  }
  GuardedRead out;
  out.bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buf[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return from_errno(errno);
    }
    if (n == 0) break;
    // A file may grow while read (or report no size, as some kernel files do).
    if (out.bytes.size() + static_cast<std::size_t>(n) > rules.max_bytes) return too_large();
    out.bytes.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// Sets just the size limit and leaves the other rules at their defaults. The kind of refusal is
// dropped, so a caller that must tell a missing file from an unreadable one needs read_guarded.
core::Result<std::string> read_file_bytes(const std::filesystem::path& path,
                                          std::size_t max_bytes) {
  ReadRules rules;
  rules.max_bytes = max_bytes;
  GuardedRead read = read_guarded(path, rules);
  if (!read.ok()) return err(std::move(read.reason));
  return std::move(read.bytes);
}

core::Result<std::string> read_text_file(const std::filesystem::path& path, std::size_t max_bytes) {
  QK_ASSIGN_OR_RETURN(auto text, read_file_bytes(path, max_bytes));
  if (!core::is_valid_utf8(text)) return err("stream did not contain valid UTF-8");
  return text;
}

// Creates the missing parents one by one with mode 0700; folders that already exist keep their
// mode.
core::Status create_folders(const std::filesystem::path& dir) {
  if (holds_nul(dir.native())) return err(std::string(kNulInText));
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return {};
  std::filesystem::path at;
  for (const auto& part : dir) {
    at /= part;
    // EEXIST also comes back when a plain file has the name, which is why the whole path is tested
    // again after the loop.
    if (::mkdir(at.c_str(), 0700) == 0 || errno == EEXIST) continue;
    return err(system_error_text(errno));
  }
  if (!std::filesystem::is_directory(dir, ec)) return err(system_error_text(ENOTDIR));
  return {};
}

// An existing file counts as success and keeps its content and mode; make_private is the call that
// narrows a mode.
core::Status create_private_file(const std::filesystem::path& path) {
  if (holds_nul(path.native())) return err(std::string(kNulInText));
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno == EEXIST ? core::Status() : err(system_error_text(errno));
  ::close(fd);
  return {};
}

// Strips the rights of group and others, so 0644 becomes 0600 and 0755 becomes 0700. A missing
// path, a link, another user's file or a special file is left alone and reported as success.
core::Status make_private(const std::filesystem::path& path) {
  if (holds_nul(path.native())) return err(std::string(kNulInText));
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    return errno == ENOENT ? core::Status() : err(system_error_text(errno));
  }
  if (S_ISLNK(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) == 0) return {};
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return {};
  if (::chmod(path.c_str(), st.st_mode & 07700) != 0) return err(system_error_text(errno));
  return {};
}

core::Status remove_file(const std::filesystem::path& path) {
  if (holds_nul(path.native())) return err(std::string(kNulInText));
  if (::unlink(path.c_str()) != 0) return err(system_error_text(errno));
  return {};
}

core::Status append_to_file(const std::filesystem::path& path, std::string_view text) {
  if (holds_nul(path.native())) return err(std::string(kNulInText));
  // O_APPEND puts each write at the current end, even when other processes append too. O_NONBLOCK
  // keeps a named pipe without a reader from holding up the open.
  OwnedFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                    0600));
  if (!fd.valid()) return err(system_error_text(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return err(system_error_text(errno));
  if (!S_ISREG(st.st_mode)) return err("not a regular file");
  if (const int e = internal::write_all(fd.get(), text); e != 0) {
    return err(system_error_text(e));
  }
  return {};
}

core::Result<std::filesystem::path> make_unique_folder(const std::filesystem::path& prefix) {
  if (holds_nul(prefix.native())) return err(std::string(kNulInText));
  std::string pattern = prefix.string() + "XXXXXX";
  // mkdtemp replaces the six X in place and creates the folder with mode 0700, so `pattern` holds
  // the real name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) return err(system_error_text(errno));
  return std::filesystem::path(pattern);
}

// An existing path is an error here, unlike in create_private_file. The umask may remove bits from
// `mode`; set_mode uses fchmod, which ignores the umask.
core::Result<NewFile> NewFile::create(const std::filesystem::path& path, unsigned mode) {
  if (holds_nul(path.native())) return err(std::string(kNulInText));
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        static_cast<mode_t>(mode));
  if (fd < 0) return err(system_error_text(errno));
  return NewFile(OwnedFd(fd));
}

core::Status NewFile::write(std::string_view data) {
  if (const int e = internal::write_all(fd_.get(), data); e != 0) return err(system_error_text(e));
  return {};
}

core::Status NewFile::set_mode(unsigned mode) {
  if (::fchmod(fd_.get(), static_cast<mode_t>(mode)) != 0) return err(system_error_text(errno));
  return {};
}

core::Status NewFile::sync() {
  if (::fsync(fd_.get()) != 0) return err(system_error_text(errno));
  return {};
}

// Comes last, since the other methods need the descriptor. It is released first so that the
// destructor does not close it again, even when close reports an error.
core::Status NewFile::close() {
  if (::close(fd_.release()) != 0) return err(system_error_text(errno));
  return {};
}

// Has three outcomes: an error, an empty optional when the lock is held elsewhere, or the lock.
// flock belongs to the open descriptor, so a second attempt within the same process is turned away
// too. The file is created if missing.
core::Result<std::optional<FileLock>> FileLock::try_lock(const std::filesystem::path& file) {
  if (holds_nul(file.native())) return err(std::string(kNulInText));
  FileLock lock(
      OwnedFd(::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600)));
  if (!lock.fd_.valid()) return err(system_error_text(errno));
  if (::flock(lock.fd_.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return std::optional<FileLock>();
    return err(system_error_text(errno));
  }
  return std::optional<FileLock>(std::move(lock));
}

// Works as FileLock does, but on the folder itself, so it leaves no lock file; the folder must
// already exist.
core::Result<std::optional<FolderLock>> FolderLock::try_lock(const std::filesystem::path& dir) {
  if (holds_nul(dir.native())) return err(std::string(kNulInText));
  FolderLock lock(OwnedFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
  if (!lock.fd_.valid()) return err(system_error_text(errno));
  if (::flock(lock.fd_.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return std::optional<FolderLock>();
    return err(system_error_text(errno));
  }
  return std::optional<FolderLock>(std::move(lock));
}

// Flushes the folder's entries, so that files created or renamed in it keep their names after a
// crash. A failure is not reported.
void FolderLock::sync() const { ::fsync(fd_.get()); }

}  // namespace platform
