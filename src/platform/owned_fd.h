// A file descriptor with one owner, closed when the owner drops it. Any
// thread; one OwnedFd is not meant for concurrent use.
#pragma once

namespace platform {

// An owned file descriptor; closed on destruction. Move-only.
class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  OwnedFd(OwnedFd&& o) noexcept : fd_(o.release()) {}
  OwnedFd& operator=(OwnedFd&& o) noexcept;
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release();  // the caller owns the descriptor afterwards
  void reset();

 private:
  int fd_ = -1;
};

}  // namespace platform
