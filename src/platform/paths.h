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

// Tests only: make every later lookup answer "no home folder known" (true)
// or go back to the real lookup (false).
void simulate_no_home_for_testing(bool no_home);

}  // namespace platform
