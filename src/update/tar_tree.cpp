/*
 * Pure checks on the names and links of an archive's entries, made without touching the disk.
 * clean_path brings a raw name into one spelling; check_tree relies on that, since it compares
 * paths as plain strings and would miss a duplicate written in two ways.
 */
#include "update/internal/tar_tree.h"

#include <map>

namespace update::internal {
namespace {

// Keeps empty parts, which callers skip or avoid: "a//b" gives "a", "", "b", and an empty path
// gives one empty part.
std::vector<std::string> components(std::string_view path) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    out.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::string parent_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

core::Error refused(const std::string& reason) {
  return core::err("The update archive cannot be unpacked: " + reason);
}

std::string shown(std::string_view name) {
  std::string out;
  for (char c : name.substr(0, 120)) {
    out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
  }
  if (name.size() > 120) out += "...";
  return out;
}

core::Result<std::optional<std::string>> clean_path(std::string_view raw) {
  if (raw.empty()) return refused("an entry has no name");
  if (raw.front() == '/') return refused("entry " + shown(raw) + " has an absolute path");
  std::string out;
  for (const std::string& part : components(raw)) {
    if (part.empty() || part == ".") continue;
    // Refused even where the result would stay inside, as in "a/../b".
    if (part == "..") return refused("entry " + shown(raw) + " leaves the target folder");
    if (!out.empty()) out += '/';
    out += part;
  }
  if (out.empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(out));
}

core::Status check_tree(const std::vector<TarEntry>& entries) {
  std::map<std::string, EntryKind> kinds;
  for (const TarEntry& e : entries) {
    if (!kinds.emplace(e.path, e.kind).second) {
      return refused("entry " + shown(e.path) + " appears twice");
    }
  }
  // A second pass, because an entry may come before its parent in the list; the map must be full
  // first.
  for (const TarEntry& e : entries) {
    // For "a/b/c" this looks up "a/b", then "a". A parent that is not listed counts as a folder.
    for (std::string p = parent_of(e.path); !p.empty(); p = parent_of(p)) {
      auto it = kinds.find(p);
      if (it != kinds.end() && it->second != EntryKind::kDir) {
        return refused("entry " + shown(e.path) + " lies inside " +
                       (it->second == EntryKind::kLink ? "a link" : "a file"));
      }
    }
    if (e.kind != EntryKind::kLink) continue;
    const std::string what = "link " + shown(e.path);
    if (e.link_target.empty()) return refused(what + " has no target");
    if (e.link_target.front() == '/') return refused(what + " points outside the target folder");
    std::vector<std::string> at;
    // Targets are relative to the link's own folder: for "lib/x" to "../bin/q", ".." empties `at`,
    // then "bin" and "q" are added; a second ".." would be refused. The guard matters for a
    // top-level link: components("") would add an empty part, and "../y" would pop that instead of
    // being refused.
    if (const std::string dir = parent_of(e.path); !dir.empty()) at = components(dir);
    const auto parts = components(e.link_target);
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const std::string& part = parts[i];
      if (part.empty() || part == ".") continue;
      if (part == "..") {
        if (at.empty()) return refused(what + " points outside the target folder");
        at.pop_back();
        continue;
      }
      at.push_back(part);
      // Only the parts passed through must be folders; the last may name a file or another link.
      if (i + 1 == parts.size()) break;
      std::string joined;
      for (const auto& c : at) joined += (joined.empty() ? "" : "/") + c;
      auto it = kinds.find(joined);
      if (it != kinds.end() && it->second != EntryKind::kDir) {
        return refused(what + " points through another entry that is not a folder");
      }
    }
  }
  return {};
}

}  // namespace update::internal
