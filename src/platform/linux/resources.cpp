/*
 * Finds the program's file through /proc and derives the shared data folder from it; the target
 * name is fixed at compile time.
 */
#include "platform/resources.h"

#include <system_error>

namespace platform {

std::optional<std::filesystem::path> executable_path() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  return exe;
}

std::optional<std::filesystem::path> resource_folder() {
  const auto exe = executable_path();
  if (!exe) return std::nullopt;
  // Two steps up drop the file name and its folder: /opt/q/bin/app gives /opt/q/share/quillark.
  return exe->parent_path().parent_path() / "share" / "quillark";
}

std::string_view release_target() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux-unknown";
#endif
}

}  // namespace platform
