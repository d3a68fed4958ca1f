// The one loop that writes a whole buffer to a descriptor. Linux half only.
#pragma once

#include <span>
#include <string_view>

namespace platform::internal {

// Writes all of `data` to `fd`, retrying interrupted writes. 0 when done,
// else the errno of the failed write (EIO for a write that took nothing).
int write_all(int fd, std::string_view data);
// The same for `pieces` in order, gathered into as few writes as the system allows.
int write_all(int fd, std::span<const std::string_view> pieces);

}  // namespace platform::internal
