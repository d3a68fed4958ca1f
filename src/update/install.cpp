// The switch is two renames: the unpacked folder to its version name, then
// a new `current` link over the old one. Until the second rename nothing a
// start-up reads has changed, so every failure before it is undone by
// removing what was added.
#include "update/install.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <random>
#include <set>

#include "platform/child_process.h"
#include "update/formats.h"
#include "update/internal/install_error.h"

namespace update {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCurrent = "current";
// Hidden names of an install in progress; left only by a crash.
constexpr std::string_view kTempPrefix = ".update-";
// Inside each version folder this installer made: the folder's own name.
// A copy or a rename by hand no longer matches, so the prune keeps it.
constexpr std::string_view kMadeHere = ".installed-by-update";

constexpr auto system_error = internal::install_failure;

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

// A fresh empty folder {root}/.update-{tag}-XXXXXX.
core::Result<fs::path> make_temp_dir(const fs::path& root, std::string_view tag) {
  std::string pattern = (root / (std::string(kTempPrefix) + std::string(tag) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return system_error(root.string(), errno);
  return fs::path(pattern);
}

// A new link {root}/.update-link-{random} -> `target`.
core::Result<fs::path> make_temp_link(const fs::path& root, const std::string& target) {
  std::random_device rd;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const fs::path p = root / (std::string(kTempPrefix) + "link-" + std::to_string(rd()));
    if (::symlink(target.c_str(), p.c_str()) == 0) return p;
    if (errno != EEXIST) return system_error(root.string(), errno);
  }
  return system_error(root.string(), EEXIST);
}

core::Status mark_as_made_here(const fs::path& dir, const std::string& version) {
  const fs::path marker = dir / kMadeHere;
  std::error_code ec;
  fs::remove_all(marker, ec);
  platform::OwnedFd fd(
      ::open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (fd.get() < 0) return system_error(marker.filename().string(), errno);
  for (std::size_t done = 0; done < version.size();) {
    const ssize_t w = ::write(fd.get(), version.data() + done, version.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return system_error(marker.filename().string(), errno);
    }
    done += static_cast<std::size_t>(w);
  }
  if (::fsync(fd.get()) != 0) return system_error(marker.filename().string(), errno);
  return {};
}

bool made_here(const fs::path& dir) {
  std::ifstream in(dir / kMadeHere, std::ios::binary);
  std::string text;
  return in && std::getline(in, text, '\0') && text == dir.filename().string();
}

// After the switch: keep the new version, the one `current` named before
// and the running one; drop older version folders this installer made and
// crash leftovers. Anything else in the folder is the user's.
void prune(const Layout& layout, const std::set<std::string>& keep) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(layout.root, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(kTempPrefix, 0) == 0) {
      remove_quietly(entry.path());
      continue;
    }
    if (name == kCurrent || keep.count(name) > 0) continue;
    std::error_code kind_ec;
    if (!entry.is_directory(kind_ec) || entry.is_symlink(kind_ec)) continue;
    if (parse_version(name).ok() && made_here(entry.path())) remove_quietly(entry.path());
  }
}

}  // namespace

core::Status check_not_older(const std::string& version, const std::string& installed) {
  auto offered = parse_version(version);
  auto named = parse_version(installed);
  if (offered.ok() && named.ok() && compare_versions(*offered, *named) < 0) {
    return core::err("Version " + version + " is older than the installed version " + installed);
  }
  return {};
}

std::optional<std::string> installed_version(const Layout& layout) {
  std::error_code ec;
  const fs::path named = fs::read_symlink(layout.root / kCurrent, ec);
  if (ec) return std::nullopt;
  return named.filename().string();
}

core::Result<Layout> find_layout(const fs::path& exe) {
  const auto fail = [] {
    return core::err("This copy of quillARK is not installed in a layout that updates can replace");
  };
  const fs::path bin = exe.parent_path();
  if (bin.filename() != "bin") return fail();
  Layout l;
  l.running = bin.parent_path();
  l.root = l.running.parent_path();
  if (l.root.empty() || l.running == l.root) return fail();
  std::error_code ec;
  if (!fs::is_symlink(fs::symlink_status(l.root / kCurrent, ec))) return fail();
  return l;
}

core::Status install_archive(const Layout& layout, const std::string& version,
                             std::string_view archive, const ArchiveLimits& limits) {
  const fs::path& root = layout.root;
  const fs::path current = root / kCurrent;
  const fs::path target = root / version;
  if (target == layout.running) return core::err("Version " + version + " is the running version");

  // Another process updating the same layout would race us through the
  // renames; the lock is on the folder itself, so nothing is added to it.
  platform::OwnedFd root_fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root_fd.get() < 0) return system_error(root.string(), errno);
  if (::flock(root_fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return core::err("An update is already being installed");
    return system_error(root.string(), errno);
  }

  std::error_code ec;
  const fs::path before = fs::read_symlink(current, ec);
  if (ec) return system_error(current.string(), ec.value());
  if (before.filename() == version) return {};
  // An older signed release is still signed: without this a feed could roll
  // a newer installed version back (and the prune would then remove it).
  QK_RETURN_IF_ERROR(check_not_older(version, before.filename().string()));

  QK_ASSIGN_OR_RETURN(const fs::path staged, make_temp_dir(root, "new"));
  if (auto unpacked = unpack_archive(archive, staged, limits); !unpacked.ok()) {
    remove_quietly(staged);
    return unpacked;
  }
  if (auto marked = mark_as_made_here(staged, version); !marked.ok()) {
    remove_quietly(staged);
    return marked;
  }

  // A folder of that version that `current` does not name (one rolled back
  // by hand) is set aside and comes back if anything below fails.
  std::optional<fs::path> set_aside;
  if (fs::exists(fs::symlink_status(target, ec))) {
    auto aside = make_temp_dir(root, "old");
    if (!aside.ok()) {
      remove_quietly(staged);
      return std::move(aside).take_error();
    }
    if (::rename(target.c_str(), aside->c_str()) != 0) {
      const int e = errno;
      remove_quietly(staged);
      remove_quietly(*aside);
      return system_error(target.string(), e);
    }
    set_aside = *aside;
  }
  const auto undo = [&] {
    remove_quietly(staged);
    if (set_aside) {
      if (::rename(set_aside->c_str(), target.c_str()) != 0) remove_quietly(*set_aside);
    }
  };
  if (::rename(staged.c_str(), target.c_str()) != 0) {
    const int e = errno;
    undo();
    return system_error(target.string(), e);
  }
  auto link = make_temp_link(root, version);
  if (!link.ok()) {
    ::rename(target.c_str(), staged.c_str());
    undo();
    return std::move(link).take_error();
  }
  if (::rename(link->c_str(), current.c_str()) != 0) {
    const int e = errno;
    ::unlink(link->c_str());
    ::rename(target.c_str(), staged.c_str());
    undo();
    return system_error(current.string(), e);
  }
  ::fsync(root_fd.get());

  if (set_aside) remove_quietly(*set_aside);
  prune(layout, {version, before.filename().string(), layout.running.filename().string()});
  return {};
}

}  // namespace update
