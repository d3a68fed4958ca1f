#include "platform/resources.h"

#include <system_error>

namespace platform {

std::optional<std::filesystem::path> resource_folder() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  return exe.parent_path().parent_path() / "share" / "quillark";
}

}  // namespace platform
