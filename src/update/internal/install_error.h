// The one form of a system failure while installing.
#pragma once

#include <string>

#include "core/result.h"
#include "core/sys_error.h"

namespace update::internal {

// "Could not install the update: {what}: {system text}".
inline core::Error install_failure(const std::string& what, const std::string& system_text) {
  return core::err("Could not install the update: " + what + ": " + system_text);
}
inline core::Error install_failure(const std::string& what, int errno_value) {
  return install_failure(what, core::system_error_text(errno_value));
}

}  // namespace update::internal
