#include "platform/std_streams.h"

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/linux/internal/write_all.h"

namespace platform {

void write_stderr(std::string_view line) {
  [[maybe_unused]] auto n = ::write(2, line.data(), line.size());
}

int move_stdout_aside() {
  const int fd = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) return 1;
  ::dup2(2, 1);
  return fd;
}

bool write_to(int fd, std::string_view data) { return internal::write_all(fd, data) == 0; }
bool write_to(int fd, std::span<const std::string_view> pieces) {
  return internal::write_all(fd, pieces) == 0;
}

void ignore_broken_pipes() { ::signal(SIGPIPE, SIG_IGN); }

void raise_descriptor_limit() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

void keep_freed_memory() {
  // The largest mapping threshold glibc takes. The trim threshold keeps a
  // catalogue of 1,000 tools' working storage (about 2.5 MiB) on every
  // runtime thread's heap, not the 25 MiB of one of 10,000 tools.
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 8 << 20);
}

}  // namespace platform
