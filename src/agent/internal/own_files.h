// quillARK's own files, which no file tool may change. Not for other modules.
#pragma once

#include <filesystem>
#include <vector>

namespace agent::internal {

// The files and folders that steer what quillARK does next: settings.json,
// quillark.db and its journals, the MCP configuration in use, every `.env`
// that start-up could load (the working folder's and each folder's above
// it), the user's and the installation's system_prompt.md, and the
// installed program (the folder of its versions, the `quillark` command link
// and the desktop entry; the running program alone when it is not installed).
// Paths as the platform names them, links not resolved. Any thread.
std::vector<std::filesystem::path> own_files();

}  // namespace agent::internal
