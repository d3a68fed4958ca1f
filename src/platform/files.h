// Folder creation, whole-file reads, and writes that readers never see half done. Any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

namespace platform {

// Creates `dir` with every missing parent (an existing folder is fine).
// Error: the system's text for the failure.
core::Status create_folders(const std::filesystem::path& dir);

// Writes `text` to a new temporary file beside `target` (a hidden name ending
// in ".tmp"), flushes it to disk and renames it over `target`, so a reader
// sees the old content or the new, never a part, and a failed write keeps
// the old file. Error: the system's text (core::kNulInText for a path holding
// NUL); the temporary file is removed. After the first successful write into
// a folder in this process, temporary files of this naming that an ended
// process left in that folder are removed (once per folder, so saving many
// files one by one does not rescan the folder each time).
core::Status replace_file(const std::filesystem::path& target, std::string_view text);

// The whole file as UTF-8 text. Errors: the system's text, "stream did not
// contain valid UTF-8", or core::kNulInText for a path holding NUL.
core::Result<std::string> read_text_file(const std::filesystem::path& path);

}  // namespace platform
