/*
 * Runs a helper with its three standard streams on pipes and gathers what it writes. run_process
 * spawns the child, closes its own copies of the child's ends, feeds standard input, then polls
 * both outputs until they end or the deadline passes, and finally reaps the child. Fd closes
 * whatever pipe ends remain on each return path.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/sys_error.h"
#include "platform/linux/internal/spawn_program.h"

namespace platform {
namespace {

struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
  Fd& operator=(Fd&& o) noexcept {
    reset();
    fd = o.fd;
    o.fd = -1;
    return *this;
  }
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

bool make_pipe(Fd& r, Fd& w) {
  int p[2];
  // Without O_CLOEXEC another program started meanwhile could inherit a write end and delay end of
  // file.
  if (::pipe2(p, O_CLOEXEC) != 0) return false;
  r = Fd(p[0]);
  w = Fd(p[1]);
  return true;
}

}  // namespace

core::Result<ProcessOutput> run_process(const std::vector<std::string>& argv,
                                        const RunOptions& options) {
  if (argv.empty()) return core::err(core::system_error_text(EINVAL));
  Fd in_r, in_w, out_r, out_w, err_r, err_w;
  if (!make_pipe(in_r, in_w) || !make_pipe(out_r, out_w) || !make_pipe(err_r, err_w)) {
    return core::err(core::system_error_text(errno));
  }

  internal::SpawnSpec spec;
  spec.argv = argv;
  spec.stdin_fd = in_r.fd;
  spec.stdout_fd = out_w.fd;
  spec.stderr_fd = err_w.fd;
  auto spawned = internal::spawn_program(spec);
  if (!spawned.ok()) return std::move(spawned).take_error();
  const pid_t pid = spawned.value();
  // While the parent held a write end open, the reads below would never see end of file.
  in_r.reset();
  out_w.reset();
  err_w.reset();

  if (options.stdin_text) {
    const std::string& s = *options.stdin_text;
    std::size_t done = 0;
    // A child that ignores its input must not block us: write without waiting.
    ::fcntl(in_w.fd, F_SETFL, O_NONBLOCK);
    while (done < s.size()) {
      const ssize_t n = ::write(in_w.fd, s.data() + done, s.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
  }
  in_w.reset();

  ProcessOutput result;
  // One fixed deadline covers all the reads, so a program that keeps writing cannot extend it.
  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  Fd* streams[2] = {&out_r, &err_r};
  std::string* sinks[2] = {&result.out, &result.err};
  char buf[8192];
  while (out_r.fd >= 0 || err_r.fd >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      break;
    }
    pollfd fds[2];
    int nfds = 0;
    int which[2];
    // Finished streams are left out, so which maps a packed slot back to its stream: with only
    // stderr open, which[0] is 1.
    for (int i = 0; i < 2; ++i) {
      if (streams[i]->fd < 0) continue;
      fds[nfds] = pollfd{streams[i]->fd, POLLIN, 0};
      which[nfds++] = i;
    }
    const int ready = ::poll(fds, static_cast<nfds_t>(nfds), static_cast<int>(left.count()));
    // EINTR and a poll timeout both lead back to the top, where the time left is checked again.
    if (ready < 0 && errno != EINTR) break;
    for (int k = 0; k < nfds && ready > 0; ++k) {
      if (fds[k].revents == 0) continue;
      const int i = which[k];
      const ssize_t n = ::read(streams[i]->fd, buf, sizeof buf);
      if (n <= 0) {
        if (n < 0 && errno == EINTR) continue;
        streams[i]->reset();
        continue;
      }
      // Output beyond the limit is still read, so the child does not stall on a full pipe: with
      // 100 bytes of room, a read of 8192 keeps 100.
      const std::size_t room =
          sinks[i]->size() < options.max_output ? options.max_output - sinks[i]->size() : 0;
      sinks[i]->append(buf, std::min(room, static_cast<std::size_t>(n)));
    }
  }
  if (result.timed_out) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!result.timed_out && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

}  // namespace platform
