// Where the files shipped with the application live. Any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace platform {

// "share/quillark" under the installation prefix of the running program (the
// folder beside its "bin"); nullopt when the program's own path is unknown.
std::optional<std::filesystem::path> resource_folder();

// The running program's own file, links resolved; nullopt when unknown.
std::optional<std::filesystem::path> executable_path();

// The name release feeds give this system and processor, e.g. "linux-x86_64".
std::string_view release_target();

}  // namespace platform
