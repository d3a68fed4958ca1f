// Folder creation, whole-file reads, and writes that readers never see half done; the
// file steps of an install (new files, unique folders, a folder lock). Any thread; all of
// it blocks on the file system.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.h"
#include "platform/owned_fd.h"

namespace platform {

// Creates `dir` with every missing parent (an existing folder is fine); each
// folder made is open to its owner alone (0700). Error: the system's text.
core::Status create_folders(const std::filesystem::path& dir);

// Writes `text` to a new temporary file beside `target` (a hidden name ending
// in ".tmp", open to its owner alone), flushes it to disk and renames it over `target`, so a reader
// sees the old content or the new, never a part, and a failed write keeps
// the old file. Error: the system's text (core::kNulInText for a path holding
// NUL); the temporary file is removed. After the first successful write into
// a folder in this process, temporary files of this naming that an ended
// process left in that folder are removed (once per folder, so saving many
// files one by one does not rescan the folder each time).
core::Status replace_file(const std::filesystem::path& target, std::string_view text);

// Where a chain of links at `path` ends: `path` itself when it is no link
// (or is missing), else the file the last link names, which may not exist
// yet; a relative link is read from the folder it stands in. Error: the
// system's text ("Too many levels of symbolic links" past 40 links).
core::Result<std::filesystem::path> link_end(const std::filesystem::path& path);

// The bound of a whole-file read when the caller names none.
inline constexpr std::size_t kMaxReadBytes = std::size_t{64} << 20;  // 64 MiB

// Why a guarded read gave no bytes.
enum class ReadRefusal {
  none,         // read: the bytes are the whole file
  missing,      // nothing there (or a folder on the way is missing)
  not_trusted,  // another user's, or writable by group or others (see ReadRules)
  unreadable,   // there, but not a regular file, too large, or the system refused it
};

struct ReadRules {
  std::size_t max_bytes = kMaxReadBytes;
  // Refuse a file owned by another user or writable by group or others, and a
  // link to it owned by another user.
  bool own_only = false;
  bool root_allowed = false;  // with own_only: root's files count as one's own
  bool folder_too = false;    // with own_only: the folder holding the file is judged alike
};

struct GuardedRead {
  ReadRefusal refusal = ReadRefusal::none;
  std::string bytes;   // when read
  std::string reason;  // otherwise: e.g. "not a regular file (a named pipe)",
                       // "owned by another user (uid 65534)", the system's text
  bool ok() const { return refusal == ReadRefusal::none; }
};

// Opens `path` without blocking (a named pipe or a device never stalls the
// caller), refuses anything but a regular file, judges it by `rules` on the
// opened file itself, and reads at most `rules.max_bytes` (a larger file is
// refused, not cut).
GuardedRead read_guarded(const std::filesystem::path& path, const ReadRules& rules);

// The whole file's bytes, whatever they hold, read as read_guarded reads
// (regular files only, at most `max_bytes`). Errors: the reason, or
// core::kNulInText for a path holding NUL.
core::Result<std::string> read_file_bytes(const std::filesystem::path& path,
                                          std::size_t max_bytes = kMaxReadBytes);

// The whole file as UTF-8 text. Errors: those of read_file_bytes, "stream did
// not contain valid UTF-8".
core::Result<std::string> read_text_file(const std::filesystem::path& path,
                                         std::size_t max_bytes = kMaxReadBytes);

// Whether a file or folder with this owner and mode may be trusted as the
// user's own; nullopt when it may, else the reason (as GuardedRead's).
std::optional<std::string> untrusted_reason(unsigned owner, unsigned mode, bool root_allowed);

// Creates an empty file at `path` open to its owner alone (0600), unless
// something is there already (then nothing happens). Error: the system's text.
core::Status create_private_file(const std::filesystem::path& path);

// Takes group's and others' permission bits off the file or folder at `path`
// when this user owns it; a link is not followed, another user's file and a
// missing one are left alone. Error: the system's text.
core::Status make_private(const std::filesystem::path& path);

// Removes the file or link at `path`; a folder there is not removed. Error: the system's text.
core::Status remove_file(const std::filesystem::path& path);

// Appends `text` to the file at `path`, created (mode 0600) when missing, with appending
// writes, so lines of several writers never overwrite each other. Opened without
// blocking; anything but a regular file is refused. Error: the system's text.
core::Status append_to_file(const std::filesystem::path& path, std::string_view text);

// A new empty folder, open to its owner alone, named `prefix` followed by six random
// characters. Error: the system's text.
core::Result<std::filesystem::path> make_unique_folder(const std::filesystem::path& prefix);

// A file this process has just created; move-only, closed on destruction.
class NewFile {
 public:
  // Creates `path` with the permission bits `mode` (before the umask). Anything already
  // there, a link included, is an error; a link is never followed. Error: the system's text.
  static core::Result<NewFile> create(const std::filesystem::path& path, unsigned mode);

  NewFile(NewFile&&) noexcept = default;
  NewFile& operator=(NewFile&&) noexcept = default;

  // Each: error the system's text.
  core::Status write(std::string_view data);  // all of `data`
  core::Status set_mode(unsigned mode);       // the permission bits
  core::Status sync();                        // the content on disk
  core::Status close();                       // the file stays; this object is done

 private:
  explicit NewFile(OwnedFd fd) : fd_(std::move(fd)) {}
  OwnedFd fd_;
};

// An exclusive lock on a file among the open files that ask for it (those of
// other processes and this one's alike), the file created (mode 0600) when
// missing and never written. The system drops it when the holder ends,
// however it ends. Held until dropped; move-only.
class FileLock {
 public:
  // The lock, or nullopt while another holder has it. Error: the system's text.
  static core::Result<std::optional<FileLock>> try_lock(const std::filesystem::path& file);

  FileLock(FileLock&&) noexcept = default;
  FileLock& operator=(FileLock&&) noexcept = default;

 private:
  explicit FileLock(OwnedFd fd) : fd_(std::move(fd)) {}
  OwnedFd fd_;
};

// An exclusive lock on a folder among the processes that ask for it; nothing is written
// into the folder. Held until dropped; move-only.
class FolderLock {
 public:
  // The lock, or nullopt when another holder has it. Error: the system's text.
  static core::Result<std::optional<FolderLock>> try_lock(const std::filesystem::path& dir);

  FolderLock(FolderLock&&) noexcept = default;
  FolderLock& operator=(FolderLock&&) noexcept = default;

  // Puts the folder's entries (names added or renamed) on disk; a failure is not reported.
  void sync() const;

 private:
  explicit FolderLock(OwnedFd fd) : fd_(std::move(fd)) {}
  OwnedFd fd_;
};

}  // namespace platform
