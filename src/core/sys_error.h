// The one translator from errno values to our texts. Header-only so the
// platform layer can use it too.
#pragma once

#include <cstring>
#include <string>

namespace core {

// "No such file or directory (os error 2)".
inline std::string system_error_text(int errno_value) {
  char buf[256];
  const char* text = strerror_r(errno_value, buf, sizeof buf);
  return std::string(text) + " (os error " + std::to_string(errno_value) + ")";
}

}  // namespace core
