// The switch is two renames: the unpacked folder to its version name, then
// a new `current` link over the old one. Until the second rename nothing a
// start-up reads has changed, so every failure before it is undone by
// removing what was added.
#include "update/internal/install.h"

#include <cerrno>
#include <random>
#include <set>
#include <system_error>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/resources.h"
#include "update/formats.h"
#include "update/internal/install_error.h"

namespace update::internal {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCurrent = "current";
// Hidden names of an install in progress; left only by a crash.
constexpr std::string_view kTempPrefix = ".update-";
// Inside each version folder this installer made: the folder's own name.
// A copy or a rename by hand no longer matches, so the prune keeps it.
constexpr std::string_view kMadeHere = ".installed-by-update";

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

// A fresh empty folder {root}/.update-{tag}-XXXXXX.
core::Result<fs::path> make_temp_dir(const fs::path& root, std::string_view tag) {
  auto made =
      platform::make_unique_folder(root / (std::string(kTempPrefix) + std::string(tag) + "-"));
  if (!made.ok()) return install_failure(root.string(), made.error());
  return std::move(made).value();
}

// A new link {root}/.update-link-{random} -> `target`.
core::Result<fs::path> make_temp_link(const fs::path& root, const std::string& target) {
  std::random_device rd;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const fs::path p = root / (std::string(kTempPrefix) + "link-" + std::to_string(rd()));
    std::error_code ec;
    fs::create_symlink(target, p, ec);
    if (!ec) return p;
    if (ec != std::errc::file_exists) return install_failure(root.string(), ec.value());
  }
  return install_failure(root.string(), EEXIST);
}

core::Status mark_as_made_here(const fs::path& dir, const std::string& version) {
  const fs::path marker = dir / kMadeHere;
  std::error_code ec;
  fs::remove_all(marker, ec);
  const auto fail = [&](const core::Status& s) {
    return install_failure(marker.filename().string(), s.error());
  };
  auto file = platform::NewFile::create(marker, 0644);
  if (!file.ok()) return install_failure(marker.filename().string(), file.error());
  if (auto s = file->write(version); !s.ok()) return fail(s);
  if (auto s = file->sync(); !s.ok()) return fail(s);
  return {};
}

bool made_here(const fs::path& dir) {
  // A version name, never more: a marker that is not a small regular file is not ours.
  auto text = platform::read_file_bytes(dir / kMadeHere, 4096);
  if (!text.ok()) return false;
  return text->substr(0, text->find('\0')) == dir.filename().string();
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
  auto locked = platform::FolderLock::try_lock(root);
  if (!locked.ok()) return install_failure(root.string(), locked.error());
  if (!locked->has_value()) return core::err("An update is already being installed");
  const platform::FolderLock& root_lock = **locked;

  std::error_code ec;
  const fs::path before = fs::read_symlink(current, ec);
  if (ec) return install_failure(current.string(), ec.value());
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
    if (fs::rename(target, *aside, ec); ec) {
      remove_quietly(staged);
      remove_quietly(*aside);
      return install_failure(target.string(), ec.value());
    }
    set_aside = *aside;
  }
  const auto undo = [&] {
    remove_quietly(staged);
    if (set_aside) {
      std::error_code back_ec;
      fs::rename(*set_aside, target, back_ec);
      if (back_ec) remove_quietly(*set_aside);
    }
  };
  // Moves the new version back to its temporary name, for undo() to remove.
  const auto unstage = [&] {
    std::error_code back_ec;
    fs::rename(target, staged, back_ec);
  };
  if (fs::rename(staged, target, ec); ec) {
    undo();
    return install_failure(target.string(), ec.value());
  }
  auto link = make_temp_link(root, version);
  if (!link.ok()) {
    unstage();
    undo();
    return std::move(link).take_error();
  }
  if (fs::rename(*link, current, ec); ec) {
    std::error_code link_ec;
    fs::remove(*link, link_ec);
    unstage();
    undo();
    return install_failure(current.string(), ec.value());
  }
  root_lock.sync();

  if (set_aside) remove_quietly(*set_aside);
  prune(layout, {version, before.filename().string(), layout.running.filename().string()});
  return {};
}

}  // namespace update::internal

namespace update {

std::vector<std::filesystem::path> installed_files() {
  namespace fs = std::filesystem;
  constexpr std::string_view kDesktopEntry = "applications/quillark.desktop";
  std::vector<fs::path> out;
  // The user-wide install (scripts/install's default prefix), wherever this copy runs from.
  if (auto home = platform::home_folder()) {
    out.push_back(*home / ".local" / internal::kProgramFile);
  }
  if (auto base = platform::application_support_folder()) out.push_back(*base / kDesktopEntry);
  if (auto exe = platform::executable_path()) {
    if (auto layout = internal::find_layout(*exe); layout.ok()) {
      // {prefix}/lib/quillark is the root; the command and the entry point through `current`.
      const fs::path prefix = layout->root.parent_path().parent_path();
      out.push_back(layout->root);
      out.push_back(prefix / internal::kProgramFile);
      out.push_back(prefix / "share" / kDesktopEntry);
    } else {
      out.push_back(*exe);
    }
  }
  return out;
}

}  // namespace update
