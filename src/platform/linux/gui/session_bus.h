// Whether the session has a bus to talk to. We never let GLib autolaunch one.
#pragma once

#include <cstdlib>
#include <filesystem>

namespace platform::internal {

inline bool session_bus_configured() {
  if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a != nullptr && *a != '\0') {
    return true;
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  return runtime != nullptr && std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec);
}

}  // namespace platform::internal
