/*
 * Finds the home folder from the environment, then from the user database, and derives the data
 * folder once a home is known. A process-wide flag can make both lookups come back empty.
 */
#include "platform/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <vector>

namespace platform {
namespace {
std::atomic<bool> g_no_home{false};
}

std::optional<std::filesystem::path> home_folder() {
  if (g_no_home.load()) return std::nullopt;
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    return std::filesystem::path(home);
  }
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when there is no fixed limit; 16384 bytes serve then.
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] != '\0') {
    return std::filesystem::path(found->pw_dir);
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> application_support_folder() {
  auto home = home_folder();
  // Checked before XDG_DATA_HOME, so without a home folder even an absolute value there gives
  // nullopt.
  if (!home) return std::nullopt;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
    return std::filesystem::path(xdg);
  }
  return *home / ".local" / "share";
}

void simulate_no_home_for_testing(bool no_home) { g_no_home.store(no_home); }

}  // namespace platform
