/*
 * Transfers and closes a descriptor, using -1 to mark an empty owner.
 */
#include "platform/owned_fd.h"

#include <unistd.h>

namespace platform {

OwnedFd& OwnedFd::operator=(OwnedFd&& o) noexcept {
  // Self-move would otherwise close the held descriptor.
  if (this != &o) {
    reset();
    fd_ = o.release();
  }
  return *this;
}

int OwnedFd::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void OwnedFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace platform
