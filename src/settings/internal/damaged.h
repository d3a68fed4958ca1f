// Reading settings.json's bytes with the reader's places, and keeping a file
// that does not read. Any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"
#include "settings/settings.h"

namespace settings::internal {

// The record in `bytes`, by the file's rules. Errors: the JSON reader's
// (which name their line and column) or the record reader's, a repeated key
// given the line and column of its second occurrence.
core::Result<AppSettings> read_settings_text(std::string_view bytes);

// Keeps `bytes`, the content of `file`, beside it and returns the copy's
// path; a copy already holding the same bytes is returned as it is. A new
// copy is announced once through the damaged-file log, with `error`.
// Error: the system's text.
core::Result<std::filesystem::path> keep_damaged(const std::filesystem::path& file,
                                                 std::string_view bytes, const std::string& error);

// Writes `line` to the damaged-file log, when one is set.
void log_line(const std::string& line);

}  // namespace settings::internal
