/*
 * Checks that the text for an error code is the system's message followed by the code in
 * parentheses, and that an unknown code gets the same form.
 */
#include "core/sys_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(SystemErrorText, IsTheSystemsTextWithTheCode) {
  struct Case {
    const char* name;
    int value;
    std::string want;
  };
  // The known codes are put in by name because their numbers differ between systems.
  const Case cases[] = {
      {"known", ENOENT, "No such file or directory (os error " + std::to_string(ENOENT) + ")"},
      {"refused", ECONNREFUSED,
       "Connection refused (os error " + std::to_string(ECONNREFUSED) + ")"},
      {"unknown", 99999, "Unknown error 99999 (os error 99999)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(core::system_error_text(c.value), c.want);
  }
}

}  // namespace
