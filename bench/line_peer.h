// A child process spoken to one line at a time over its standard streams,
// with plain blocking system calls: the yardstick's own reading costs the
// same whichever program answers.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "platform/child_process.h"

namespace bench {

class LinePeer {
 public:
  explicit LinePeer(platform::ChildProcess child) : child_(std::move(child)) {}

  bool write_line(std::string_view line) {
    std::string data(line);
    data += '\n';
    std::size_t done = 0;
    while (done < data.size()) {
      const ssize_t n = ::write(child_.stdin_pipe().get(), data.data() + done, data.size() - done);
      if (n < 0 && errno == EAGAIN) {
        pollfd p{child_.stdin_pipe().get(), POLLOUT, 0};
        ::poll(&p, 1, 1000);
        continue;
      }
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  // The next whole line (without its line break) into `line`; false at end
  // of output or after `timeout_ms` without a byte.
  bool read_line(std::string& line, int timeout_ms = 30000) {
    for (;;) {
      const auto nl = buf_.find('\n', scanned_);
      if (nl != std::string::npos) {
        line.assign(buf_, 0, nl);
        buf_.erase(0, nl + 1);
        scanned_ = 0;
        return true;
      }
      scanned_ = buf_.size();
      pollfd p{child_.stdout_pipe().get(), POLLIN, 0};
      if (::poll(&p, 1, timeout_ms) <= 0) return false;
      // Into a buffer of its own, then appended: growing the line by a
      // whole chunk per read would clear a megabyte each time.
      if (chunk_.empty()) chunk_.resize(kChunk);
      const ssize_t n = ::read(child_.stdout_pipe().get(), chunk_.data(), chunk_.size());
      if (n > 0) buf_.append(chunk_.data(), static_cast<std::size_t>(n));
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return false;
    }
  }

  platform::ChildProcess& child() { return child_; }

 private:
  static constexpr std::size_t kChunk = 1 << 20;
  platform::ChildProcess child_;
  std::string buf_;
  std::string chunk_;
  std::size_t scanned_ = 0;
};

}  // namespace bench
