// Two passes over the archive held in memory: the first reads every header
// and refuses anything unsafe before a byte is written; the second writes.
// Links are made last and no entry is written through one, so a write can
// never land outside the folder.
#include <archive.h>
#include <archive_entry.h>

#include <array>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/files.h"
#include "update/internal/install.h"
#include "update/internal/install_error.h"
#include "update/internal/tar_tree.h"

namespace update::internal {
namespace {

namespace fs = std::filesystem;

using Entry = TarEntry;

// Frees a reader through libarchive's own call, so the early error returns in both passes release
// it too.
struct ReaderFree {
  void operator()(struct archive* a) const { archive_read_free(a); }
};
using Reader = std::unique_ptr<struct archive, ReaderFree>;

// Opens a new reader for one pass, since a reader only moves forward. Just the gzip filter and the
// tar format are enabled, so a zip, for example, is turned away. The reader works straight from
// `bytes`, which must outlive it.
core::Result<Reader> open_reader(std::string_view bytes) {
  Reader r(archive_read_new());
  if (!r) return refused("out of memory");
  archive_read_support_filter_gzip(r.get());
  archive_read_support_format_tar(r.get());
  if (archive_read_open_memory(r.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    return refused(archive_error_string(r.get()) ? archive_error_string(r.get())
                                                 : "not a tar.gz archive");
  }
  return r;
}

// libarchive can fail without leaving a message; the null is replaced here because a std::string
// must not be built from one.
core::Error read_failure(struct archive* a) {
  const char* why = archive_error_string(a);
  return refused(why ? why : "the archive is damaged");
}

// The first pass: every header, no data written.
core::Result<std::vector<Entry>> read_entries(std::string_view bytes, const ArchiveLimits& limits) {
  QK_ASSIGN_OR_RETURN(Reader r, open_reader(bytes));
  std::vector<Entry> entries;
  std::uint64_t total = 0;
  bool has_program = false;
  for (;;) {
    struct archive_entry* ae = nullptr;
    const int rc = archive_read_next_header(r.get(), &ae);
    if (rc == ARCHIVE_EOF) break;
    // ARCHIVE_WARN ends the pass as well: a header libarchive could read only with reservations is
    // refused like a damaged one.
    if (rc != ARCHIVE_OK) return read_failure(r.get());
    // Tested before the entry is looked at: with a limit of 2 and two entries kept, the next
    // header is refused whatever it describes.
    if (entries.size() >= limits.max_entries) {
      return refused("it has more than " + std::to_string(limits.max_entries) + " entries");
    }
    const char* raw = archive_entry_pathname(ae);
    if (raw == nullptr) return refused("an entry has no readable name");
    QK_ASSIGN_OR_RETURN(const std::optional<std::string> path, clean_path(raw));
    // Asked before the type, because a hard link can carry a regular file's type and would pass
    // the switch as one.
    if (archive_entry_hardlink(ae) != nullptr) {
      return refused("entry " + shown(raw) + " is a hard link");
    }
    Entry e;
    switch (archive_entry_filetype(ae)) {
      case AE_IFREG:
        e.kind = EntryKind::kFile;
        break;
      case AE_IFDIR:
        e.kind = EntryKind::kDir;
        break;
      case AE_IFLNK: {
        e.kind = EntryKind::kLink;
        const char* target = archive_entry_symlink(ae);
        e.link_target = target ? target : "";
        break;
      }
      default:
        return refused("entry " + shown(raw) + " is a device or special file");
    }
    // Only a directory may come without a path, and it is left out of the list. unpack_archive
    // skips such entries too, which keeps its index in step with this list.
    if (!path) {
      if (e.kind != EntryKind::kDir) return refused("entry " + shown(raw) + " has no name");
      if (archive_read_data_skip(r.get()) != ARCHIVE_OK) return read_failure(r.get());
      continue;
    }
    e.path = *path;
    if (e.kind == EntryKind::kFile) {
      // An unset size counts as 0 here; write_file counts the real bytes against the same limit,
      // so such a file is still bounded.
      const la_int64_t size = archive_entry_size_is_set(ae) ? archive_entry_size(ae) : 0;
      if (size < 0) return refused("entry " + shown(raw) + " has a negative size");
      total += static_cast<std::uint64_t>(size);
      if (total > limits.max_unpacked_bytes) {
        return refused("it unpacks to more than " + std::to_string(limits.max_unpacked_bytes) +
                       " bytes");
      }
      if (e.path == kProgramFile) has_program = true;
    }
    entries.push_back(std::move(e));
    if (archive_read_data_skip(r.get()) != ARCHIVE_OK) return read_failure(r.get());
  }
  QK_RETURN_IF_ERROR(check_tree(entries));
  // Only a regular file sets the flag, so a link or folder of that name does not satisfy this.
  if (!has_program) return refused("it holds no " + std::string(kProgramFile));
  return entries;
}

// Folders that already exist are no error, so this serves both directory entries and files whose
// folder comes later in the archive or not at all.
core::Status make_dirs(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return install_failure(dir.filename().string(), ec.value());
  return {};
}

// Writes the data of the entry `a` stands on. `written` belongs to the caller and runs on across
// files, so the limit holds for the whole archive. The file is created 0600 and gets its final
// mode only once its data is complete: packed 04755 becomes 0755, packed 0600 becomes 0644.
core::Status write_file(struct archive* a, const fs::path& path, const std::string& name,
                        unsigned mode, std::uint64_t& written, const ArchiveLimits& limits) {
  QK_RETURN_IF_ERROR(make_dirs(path.parent_path()));
  const auto fail = [&](const core::Status& s) { return install_failure(name, s.error()); };
  auto file = platform::NewFile::create(path, 0600);
  if (!file.ok()) return install_failure(name, file.error());
  std::array<char, 64 * 1024> buf;
  for (;;) {
    const la_ssize_t n = archive_read_data(a, buf.data(), buf.size());
    if (n < 0) return read_failure(a);
    if (n == 0) break;
    written += static_cast<std::uint64_t>(n);
    if (written > limits.max_unpacked_bytes) {
      return refused("it unpacks to more than " + std::to_string(limits.max_unpacked_bytes) +
                     " bytes");
    }
    if (auto s = file->write(std::string_view(buf.data(), static_cast<std::size_t>(n))); !s.ok()) {
      return fail(s);
    }
  }
  // Executable bits as packed; nothing set-id, nothing writable by others.
  if (auto s = file->set_mode(0644 | (mode & 0111)); !s.ok()) return fail(s);
  // On disk before any name points at it.
  if (auto s = file->sync(); !s.ok()) return fail(s);
  // Closed by hand rather than left to the destructor, so that an error reported at close reaches
  // the caller.
  if (auto s = file->close(); !s.ok()) return fail(s);
  return {};
}

}  // namespace

// Nothing is written until read_entries has accepted the whole archive. A failure after that
// leaves the files made so far in `dir`; install_archive unpacks into a temporary folder and
// removes it on any error.
core::Status unpack_archive(std::string_view archive, const fs::path& dir,
                            const ArchiveLimits& limits) {
  QK_ASSIGN_OR_RETURN(const std::vector<Entry> entries, read_entries(archive, limits));

  QK_ASSIGN_OR_RETURN(Reader r, open_reader(archive));
  std::uint64_t written = 0;
  std::size_t index = 0;
  for (;;) {
    struct archive_entry* ae = nullptr;
    const int rc = archive_read_next_header(r.get(), &ae);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK) return read_failure(r.get());
    const char* raw = archive_entry_pathname(ae);
    if (raw == nullptr) return refused("an entry has no readable name");
    auto path = clean_path(raw);
    if (!path.ok()) return std::move(path).take_error();
    if (!path.value()) continue;
    // The same bytes read the same way: the entries come in the same order.
    if (index >= entries.size() || entries[index].path != *path.value()) {
      return refused("the archive changed between reads");
    }
    // The kind comes from the checked list, not from this pass's header. A link falls through both
    // branches and waits for the loop below.
    const Entry& e = entries[index++];
    const fs::path target = dir / e.path;
    if (e.kind == EntryKind::kDir) {
      QK_RETURN_IF_ERROR(make_dirs(target));
    } else if (e.kind == EntryKind::kFile) {
      QK_RETURN_IF_ERROR(
          write_file(r.get(), target, e.path, archive_entry_perm(ae), written, limits));
    }
  }
  for (const Entry& e : entries) {
    if (e.kind != EntryKind::kLink) continue;
    const fs::path target = dir / e.path;
    QK_RETURN_IF_ERROR(make_dirs(target.parent_path()));
    std::error_code ec;
    // The target text is stored as packed and not followed. An existing name makes the call fail,
    // so a link cannot replace a file just written.
    fs::create_symlink(e.link_target, target, ec);
    if (ec) return install_failure(e.path, ec.value());
  }
  return {};
}

}  // namespace update::internal
