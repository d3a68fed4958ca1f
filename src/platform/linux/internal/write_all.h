// The one loop that writes a whole buffer to a descriptor. Linux half only.
#pragma once

#include <string_view>

namespace platform::internal {

// Writes all of `data` to `fd`, retrying interrupted writes. 0 when done,
// else the errno of the failed write (EIO for a write that took nothing).
int write_all(int fd, std::string_view data);

}  // namespace platform::internal
