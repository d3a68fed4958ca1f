// Installed applications, their icons and the process's own memory, as the
// desktop reports them. Blocking; any thread (each call builds its own
// lookup state, nothing is shared).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class LaunchOutcome { kLaunched, kNotFound, kFailed };

struct LaunchResult {
  LaunchOutcome outcome = LaunchOutcome::kFailed;
  std::string message;  // the system's text for kNotFound and kFailed
};

// Starts the installed application whose name (or desktop id) is `name`,
// through the desktop's application registry; never through a shell.
LaunchResult launch_application(const std::string& name);

enum class IconOutcome { kFound, kNoApplication, kNoIcon };

struct IconResult {
  IconOutcome outcome = IconOutcome::kNoApplication;
  std::string png;  // the icon encoded as PNG, for kFound
};

// The icon of the installed application `name`, from the icon theme, about
// `size` pixels square.
IconResult application_icon_png(const std::string& name, int size);

// The names of the installed applications the desktop shows, unsorted.
std::vector<std::string> application_names();

// Resident memory of this process in bytes; nullopt when it cannot be read.
std::optional<std::uint64_t> resident_memory_bytes();

}  // namespace platform
