// The one translator from errno values and Boost error codes to our texts.
// Header-only so the platform layer can use it too.
#pragma once

#include <boost/system/error_code.hpp>
#include <string>
#include <string_view>
#include <system_error>

namespace core {

// "No such file or directory (os error 2)".
// The standard library's message is the C library's strerror text, read in
// the thread-safe form that library offers (GNU and XSI strerror_r differ).
inline std::string system_error_text(int errno_value) {
  return std::system_category().message(errno_value) + " (os error " + std::to_string(errno_value) +
         ")";
}

// The system reads a text only up to its first NUL byte, so a path or an
// argument holding one would silently name something else. Callers refuse
// such a text with this error instead of handing it over.
inline constexpr std::string_view kNulInText = "nul byte found in provided data";
inline bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

enum class OsErrorForm {
  kWithCode,  // "Connection refused (os error 111)", as the process-facing texts read
  kCauseOnly  // "Connection refused", as the HTTP client's texts read
};

// A Boost error code's text: a system error as system_error_text gives it
// (or only its cause), anything else as the code's own message.
inline std::string error_code_text(const boost::system::error_code& ec,
                                   OsErrorForm form = OsErrorForm::kWithCode) {
  if (form == OsErrorForm::kWithCode && ec.category() == boost::system::system_category()) {
    return system_error_text(ec.value());
  }
  return ec.message();
}

}  // namespace core
