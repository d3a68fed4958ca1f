/*
 * Gathers the paths of the app's folders, settings, store, log, workflow files and system prompt,
 * then passes each one to platform::make_private in a single loop at the end. A location that
 * cannot be resolved adds no path, and the result of each change is dropped, so the caller learns
 * of no failure.
 */
#include "shell/private_files.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "db/db.h"
#include "llm/llm.h"
#include "logging/logging.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "settings/settings.h"
#include "workflows/workflows.h"

namespace shell {

void tighten_own_files() {
  namespace fs = std::filesystem;
  std::vector<fs::path> paths;
  if (auto app = platform::app_folder()) paths.push_back(*app);
  if (auto data = platform::app_data_folder()) paths.push_back(*data);
  if (auto file = settings::settings_file()) paths.push_back(*file);
  for (auto& file : db::store_files()) paths.push_back(std::move(file));
  if (auto log = logging::log_file_path(); log.ok()) {
    paths.push_back(log->parent_path());
    paths.push_back(*log);
  }
  if (auto dir = workflows::get_workflows_dir(); dir.ok()) {
    paths.push_back(*dir);
    std::error_code ec;
    // With ec, a folder that cannot be read gives the end iterator instead of throwing, and a
    // failed step ends the loop with the files found so far.
    for (fs::directory_iterator it(*dir, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().extension() == ".json") paths.push_back(it->path());
    }
  }
  // The user's prompt only: the installation's copy is not ours to change.
  if (auto data = platform::app_data_folder()) {
    for (auto& file : llm::system_prompt_files()) {
      if (file.parent_path() == *data) paths.push_back(std::move(file));
    }
  }
  for (const auto& p : paths) (void)platform::make_private(p);
}

}  // namespace shell
