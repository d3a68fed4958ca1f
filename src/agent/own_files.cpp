#include "agent/internal/own_files.h"

#include <iterator>
#include <system_error>

#include "db/db.h"
#include "llm/llm.h"
#include "mcp_multi/mcp_multi.h"
#include "secrets/secrets.h"
#include "settings/settings.h"
#include "update/update.h"

namespace agent::internal {
namespace fs = std::filesystem;

// Each module names its own files; a rename there moves the protection with it.
std::vector<fs::path> own_files() {
  std::vector<fs::path> out;
  const auto add = [&out](std::vector<fs::path> files) {
    out.insert(out.end(), std::make_move_iterator(files.begin()),
               std::make_move_iterator(files.end()));
  };
  if (auto file = settings::settings_file()) out.push_back(*file);
  add(db::store_files());
  if (auto config = mcp_multi::mcp_config_path(); config.ok()) out.emplace_back(*config);
  std::error_code ec;
  // A `.env` made in a folder nearer than the one loaded would be loaded instead.
  if (fs::path dir = fs::current_path(ec); !ec && dir.is_absolute()) {
    add(secrets::env_file_candidates(dir));
  }
  add(llm::system_prompt_files());
  add(update::installed_files());
  return out;
}

}  // namespace agent::internal
