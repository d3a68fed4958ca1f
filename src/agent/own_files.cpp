#include "agent/internal/own_files.h"

#include <system_error>

#include "mcp_multi/mcp_multi.h"
#include "platform/paths.h"
#include "platform/resources.h"

namespace agent::internal {
namespace fs = std::filesystem;

std::vector<fs::path> own_files() {
  std::vector<fs::path> out;
  if (auto app = platform::app_folder()) {
    for (const char* name : {"settings.json", "quillark.db", "quillark.db-journal",
                             "quillark.db-wal", "quillark.db-shm"}) {
      out.push_back(*app / name);
    }
  }
  if (auto config = mcp_multi::mcp_config_path(); config.ok()) out.emplace_back(*config);
  std::error_code ec;
  if (fs::path dir = fs::current_path(ec); !ec && dir.is_absolute()) {
    // A `.env` made in a folder nearer than the one loaded would be loaded instead.
    for (;;) {
      out.push_back(dir / ".env");
      if (dir == dir.root_path()) break;
      dir = dir.parent_path();
    }
  }
  if (auto data = platform::app_data_folder()) out.push_back(*data / "system_prompt.md");
  if (auto res = platform::resource_folder()) out.push_back(*res / "system_prompt.md");

  // The user-wide install's command and desktop entry, wherever this copy runs from.
  if (auto home = platform::home_folder()) out.push_back(*home / ".local/bin/quillark");
  if (auto base = platform::application_support_folder()) {
    out.push_back(*base / "applications/quillark.desktop");
  }
  if (auto exe = platform::executable_path()) {
    // {prefix}/lib/quillark/{version}/bin/quillark, with {prefix}/lib/quillark/current a link.
    const fs::path bin = exe->parent_path();
    const fs::path root = bin.parent_path().parent_path();
    if (bin.filename() == "bin" && fs::is_symlink(fs::symlink_status(root / "current", ec))) {
      const fs::path prefix = root.parent_path().parent_path();
      out.push_back(root);
      out.push_back(prefix / "bin/quillark");
      out.push_back(prefix / "share/applications/quillark.desktop");
    } else {
      out.push_back(*exe);
    }
  }
  return out;
}

}  // namespace agent::internal
