// The checks an archive's entry list passes before anything is written: the
// names and the shape of the tree, no I/O. Kept apart so the fuzz build takes
// them without libarchive.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace update::internal {

enum class EntryKind { kFile, kDir, kLink };

struct TarEntry {
  std::string path;  // cleaned: relative, "/"-separated, no "." or ".."
  EntryKind kind = EntryKind::kFile;
  std::string link_target;
};

// "The update archive cannot be unpacked: {reason}".
core::Error refused(const std::string& reason);

// An entry name fit for an error text: control characters replaced, cut short.
std::string shown(std::string_view name);

// The entry's path without "./" and empty parts; nullopt for the top folder.
// Refused: an empty name, an absolute path, a ".." part.
core::Result<std::optional<std::string>> clean_path(std::string_view raw);

// Every entry's parents must be folders (given or implied), no path appears
// twice, and a link's target must stay inside without passing through
// another entry that is not a folder.
core::Status check_tree(const std::vector<TarEntry>& entries);

}  // namespace update::internal
