// Where the user's folders are. Any thread. The Linux half reads $HOME (else
// the user database) and $XDG_DATA_HOME.
#pragma once

#include <filesystem>
#include <optional>

namespace platform {

// The user's home folder, or nullopt when none is known.
std::optional<std::filesystem::path> home_folder();

// The per-user application data base ("Application Support"): $XDG_DATA_HOME
// when it is an absolute path, else home + ".local/share"; nullopt when no
// home folder is known.
std::optional<std::filesystem::path> application_support_folder();

// The launcher's own folder, "quillARK" inside application_support_folder();
// nullopt when no home folder is known. Creates nothing.
inline std::optional<std::filesystem::path> app_folder() {
  auto base = application_support_folder();
  if (!base) return std::nullopt;
  return *base / "quillARK";
}

// "com.quillark.launcher" inside the same base (per-application data).
inline std::optional<std::filesystem::path> app_data_folder() {
  auto base = application_support_folder();
  if (!base) return std::nullopt;
  return *base / "com.quillark.launcher";
}

// Tests only: make every later lookup answer "no home folder known" (true)
// or go back to the real lookup (false).
void simulate_no_home_for_testing(bool no_home);

}  // namespace platform
