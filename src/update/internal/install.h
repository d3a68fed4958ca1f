// Unpacking a release archive and switching the installed layout to it
// (update::Layout). Blocking file work; any thread. Not for other modules.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "update/update.h"

namespace update::internal {

// The program, under a prefix and inside a version folder alike.
inline constexpr std::string_view kProgramFile = "bin/quillark";

// Reads every entry of the tar.gz `archive` first and refuses the archive
// when one is absolute, contains "..", is a device, fifo, socket or hard
// link, is a link that leaves the folder or that another entry is reached
// through, appears twice, or when the caps are passed or bin/quillark is
// missing; only then writes it into `dir` (an existing empty folder).
// Errors: "The update archive cannot be unpacked: {reason}" (reason names
// the entry), "Could not install the update: {system error}". On error `dir`
// may hold part of the archive; the caller removes it.
core::Status unpack_archive(std::string_view archive, const std::filesystem::path& dir,
                            const ArchiveLimits& limits);

// The layout around the program at `exe` ({root}/{folder}/bin/{name}, with
// {root}/current a link). Error: "This copy of quillARK is not installed in a
// layout that updates can replace".
core::Result<Layout> find_layout(const std::filesystem::path& exe);

// The version folder `current` names now; nullopt when it cannot be read.
std::optional<std::string> installed_version(const Layout& layout);

// Error "Version {version} is older than the installed version {installed}"
// when both are versions and `version` comes first.
core::Status check_not_older(const std::string& version, const std::string& installed);

// Unpacks `archive` into a hidden temporary folder in the root, renames it
// to {root}/{version} and renames a new `current` link over the old one. The
// folder `current` named before and the running one are kept; older version
// folders that this function made and leftovers of interrupted installs are
// removed afterwards (anything else in the root stays). On any error the
// tree is left as it was. When `current` already names `version` nothing
// changes. Errors: unpack_archive's, "An update is already being installed"
// (another process holds the layout), "Version {v} is the running version",
// check_not_older's against what `current` names, "Could not install the
// update: {system error}".
core::Status install_archive(const Layout& layout, const std::string& version,
                             std::string_view archive, const ArchiveLimits& limits);

}  // namespace update::internal
