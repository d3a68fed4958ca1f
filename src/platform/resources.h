// Where the files shipped with the application live. Any thread.
#pragma once

#include <filesystem>
#include <optional>

namespace platform {

// "share/quillark" under the installation prefix of the running program (the
// folder beside its "bin"); nullopt when the program's own path is unknown.
std::optional<std::filesystem::path> resource_folder();

}  // namespace platform
