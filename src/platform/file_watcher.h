// A recursive file-system watcher: reports the paths of changes anywhere
// below each watched path. The handler runs on the watcher's own thread;
// watch() may be called from any thread. Dropping the watcher stops its
// thread before the destructor returns, so the handler is never called after.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace platform {

// One reported change: the affected paths (below a watched path, built from
// it as given), or an error of the watching itself (then `paths` is empty).
struct FileEvent {
  std::vector<std::filesystem::path> paths;
  std::optional<std::string> error;
};

using FileEventHandler = std::function<void(const FileEvent&)>;

class FileWatcher {
 public:
  virtual ~FileWatcher() = default;

  // Watches `path` (a folder with everything below it, folders created later
  // included, or a single file) exactly as given: no "~" expansion, no
  // resolving of links. Only changes are reported (create, delete, modify,
  // close after writing, moves, attribute changes, the watched path itself
  // deleted or moved); reading never is. Error: the system's text, e.g. when
  // the path does not exist.
  virtual core::Status watch(const std::filesystem::path& path) = 0;
};

// A new watcher with no watched paths yet. Error: the system's text when the
// platform's watching facility cannot be set up.
core::Result<std::unique_ptr<FileWatcher>> create_file_watcher(FileEventHandler handler);

}  // namespace platform
