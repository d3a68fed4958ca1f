/*
 * Joins fixed names to the platform's base folder, passing on its nullopt, and creates directories
 * in a separate step, so a path returned here may not exist yet.
 */
#include "core/app_folder.h"

#include <cstring>
#include <system_error>

#include "platform/paths.h"

namespace core {

std::optional<std::filesystem::path> app_folder() {
  auto base = platform::application_support_folder();
  if (!base) return std::nullopt;
  return *base / "quillARK";
}

std::optional<std::filesystem::path> app_data_folder() {
  auto base = platform::application_support_folder();
  if (!base) return std::nullopt;
  return *base / "com.quillark.launcher";
}

Status create_folders(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return err(system_error_text(ec.value()));
  // Success means a directory stands there; anything else becomes ENOTDIR.
  if (!std::filesystem::is_directory(dir, ec)) return err(system_error_text(ENOTDIR));
  return {};
}

}  // namespace core
