// The folders the launcher keeps its files in, and creating them. Any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/result.h"
#include "core/sys_error.h"

namespace core {

// "quillARK" inside the user's Application Support folder; nullopt when the
// platform knows no home folder. Creates nothing.
std::optional<std::filesystem::path> app_folder();

// "com.quillark.launcher" inside the same base folder (per-application data).
std::optional<std::filesystem::path> app_data_folder();

// Creates `dir` with every missing parent (an existing folder is fine).
// Error: the system's text for the failure.
Status create_folders(const std::filesystem::path& dir);

}  // namespace core
