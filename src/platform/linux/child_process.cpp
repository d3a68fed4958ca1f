#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/sys_error.h"
#include "platform/linux/internal/spawn_program.h"
#include "platform/std_streams.h"

extern char** environ;

namespace platform {
namespace {

// Our environment as the options adjust it, as "NAME=value" entries.
std::vector<std::string> child_environment(const SpawnOptions& options) {
  const auto named = [](std::string_view entry, std::string_view name) {
    return entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=';
  };
  std::vector<std::string> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const auto dropped = [&](std::string_view name) { return named(entry, name); };
    if (std::any_of(options.unset_env.begin(), options.unset_env.end(), dropped)) continue;
    if (std::any_of(options.set_env.begin(), options.set_env.end(),
                    [&](const auto& kv) { return named(entry, kv.first); })) {
      continue;
    }
    out.emplace_back(entry);
  }
  for (const auto& [name, value] : options.set_env) out.push_back(name + "=" + value);
  return out;
}

// How long a keeper may take to end what it keeps before it is killed.
constexpr int kKeeperGrace = 10'000;  // ms

// True once the child `pid` has ended (not reaped) within `ms`.
bool ended_within(pid_t pid, int ms) {
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return false;
  pollfd p{fd, POLLIN, 0};
  int ready = 0;
  do {
    ready = ::poll(&p, 1, ms);
  } while (ready < 0 && errno == EINTR);
  ::close(fd);
  return ready > 0;
}

// A yield that took longer than this gave the CPU to another thread.
constexpr std::chrono::microseconds kHandedOver{10};

// The most a pipe read's wait may run late (see read_pipe).
constexpr std::chrono::microseconds kMaxSlack{5000};

// pipe2 with close-on-exec on both ends; the parent's end is made
// non-blocking for the event loop, the child's stays blocking.
bool make_pipe(OwnedFd& parent, OwnedFd& child, bool parent_reads) {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return false;
  OwnedFd r(p[0]), w(p[1]);
  OwnedFd& mine = parent_reads ? r : w;
  const int flags = ::fcntl(mine.get(), F_GETFL);
  if (flags < 0 || ::fcntl(mine.get(), F_SETFL, flags | O_NONBLOCK) != 0) return false;
  parent = std::move(parent_reads ? r : w);
  child = std::move(parent_reads ? w : r);
  return true;
}

// A child's reply of some hundred kilobytes (a tool catalogue) then crosses
// in one write and a read or two, instead of a wake-up on each side per
// 64 KiB. Best effort: the system may cap the size.
constexpr int kOutputPipeBytes = 1 << 20;

}  // namespace

// The interface keeps process ids as plain ints.
static_assert(std::is_same_v<pid_t, int>);

ChildProcess::ChildProcess(int pid, OwnedFd in, OwnedFd out, OwnedFd err, OwnedFd lifeline,
                           EndMark end_mark)
    : pid_(pid),
      stdin_(std::move(in)),
      stdout_(std::move(out)),
      stderr_(std::move(err)),
      lifeline_(std::move(lifeline)),
      end_mark_(std::move(end_mark)),
      reaping_(std::make_unique<Reaping>()) {}

bool ChildProcess::try_reap() {
  // A keeper that still runs has not been reaped; asked before every tool
  // call, so without a system call.
  if (end_mark_ && internal::keeper_runs(*end_mark_)) return false;
  std::lock_guard g(reaping_->mutex);
  if (reaping_->reaped) return true;
  // Peek first: while the child is an unreaped zombie its pid (and so its
  // group id) cannot be reused, so what it left behind in its group can be
  // ended safely before the pid is released.
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    if (errno == ECHILD) reaping_->reaped = true;
    return reaping_->reaped;
  }
  if (info.si_pid != pid_) return false;  // still running
  ::kill(-pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaping_->reaped = true;
  return true;
}

bool ChildProcess::reaped() const {
  std::lock_guard g(reaping_->mutex);
  return reaping_->reaped;
}

core::Status ChildProcess::kill_and_wait() {
  std::lock_guard g(reaping_->mutex);
  // A reaped child had its group ended when it was reaped; its pid may
  // belong to someone else by now.
  if (reaping_->reaped) return {};
  if (lifeline_.valid()) {
    // The keeper ends everything below it, then itself.
    lifeline_.reset();
    if (!ended_within(pid_, kKeeperGrace)) (void)::kill(-pid_, SIGKILL);
  } else if (::kill(-pid_, SIGKILL) != 0 && ::kill(pid_, SIGKILL) != 0) {
    return core::err(core::system_error_text(errno));
  }
  int status = 0;
  for (;;) {
    const pid_t r = ::waitpid(pid_, &status, 0);
    if (r == pid_ || (r < 0 && errno == ECHILD)) break;
    if (r < 0 && errno != EINTR) return core::err(core::system_error_text(errno));
  }
  reaping_->reaped = true;
  return {};
}

core::Result<ChildProcess> spawn_child(const SpawnOptions& options) {
  // A write to a child that has gone must come back as EPIPE, not end us.
  static std::once_flag ignore_sigpipe;
  std::call_once(ignore_sigpipe, [] { ignore_broken_pipes(); });
  OwnedFd in_parent, in_child, out_parent, out_child, err_parent, err_child;
  if (!make_pipe(in_parent, in_child, false) || !make_pipe(out_parent, out_child, true) ||
      !make_pipe(err_parent, err_child, true)) {
    return core::err(core::system_error_text(errno));
  }
  (void)::fcntl(out_parent.get(), F_SETPIPE_SZ, kOutputPipeBytes);

  internal::SpawnSpec spec;
  spec.argv.reserve(options.args.size() + 1);
  spec.argv.push_back(options.program);
  spec.argv.insert(spec.argv.end(), options.args.begin(), options.args.end());
  spec.stdin_fd = in_child.get();
  spec.stdout_fd = out_child.get();
  spec.stderr_fd = err_child.get();
  spec.cwd = options.cwd;
  spec.own_process_group = true;
  std::vector<std::string> env;
  std::vector<char*> envp;
  if (!options.unset_env.empty() || !options.set_env.empty()) {
    env = child_environment(options);
    // The system reads each entry up to its first NUL, and a name holding
    // "=" would set another variable than the one named.
    for (const auto& [name, value] : options.set_env) {
      if (core::holds_nul(name) || core::holds_nul(value)) {
        return core::err(std::string(core::kNulInText));
      }
      if (name.empty() || name.find('=') != std::string::npos) {
        return core::err(core::system_error_text(EINVAL));
      }
    }
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    spec.envp = envp.data();
  }
  auto kept = internal::spawn_kept(spec);
  if (!kept.ok()) return std::move(kept).take_error();
  return ChildProcess(kept->pid, std::move(in_parent), std::move(out_parent), std::move(err_parent),
                      std::move(kept->lifeline), std::move(kept->end_mark));
}

namespace {

// One read of what the pipe holds now: kNothing when it is empty.
PipeRead read_now(const OwnedFd& fd, std::span<char> buffer) {
  PipeRead got;
  const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
  if (n > 0) {
    got.kind = PipeRead::Kind::kData;
    got.bytes = static_cast<std::size_t>(n);
  } else if (n == 0) {
    got.kind = PipeRead::Kind::kEnd;
  } else if (errno != EAGAIN && errno != EINTR) {
    got.kind = PipeRead::Kind::kFailed;
    got.error = errno;
  }
  return got;
}

}  // namespace

PipeRead read_pipe(const OwnedFd& fd, std::span<char> buffer, std::chrono::microseconds wait,
                   std::chrono::microseconds spin) {
  using Clock = std::chrono::steady_clock;
  auto us = std::max<std::chrono::microseconds::rep>(0, wait.count());
  bool shared = false;
  if (spin.count() > 0 && us > 0) {
    // Not asleep on the pipe, this thread needs no wake-up when the data
    // comes, and the writer does not pay for one (in a virtual machine each
    // costs tens of microseconds on both sides).
    const auto start = Clock::now();
    const auto until = start + std::min(spin, std::chrono::microseconds(us));
    for (;;) {
      PipeRead got = read_now(fd, buffer);
      got.cpu_shared = shared;
      if (got.kind != PipeRead::Kind::kNothing) return got;
      const auto now = Clock::now();
      if (now >= until || shared) {
        us -= std::chrono::duration_cast<std::chrono::microseconds>(now - start).count();
        us = std::max<std::chrono::microseconds::rep>(0, us);
        break;
      }
      // A thread ready on this CPU (the writer, perhaps) goes first. When one
      // ran, the writer may share this CPU, where a sleeping reader costs it
      // no wake-up either and hands it the CPU sooner.
      ::sched_yield();
      shared = Clock::now() - now > kHandedOver;
    }
  }
  pollfd p{fd.get(), POLLIN, 0};
  const timespec limit{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
  // The wait's end need not be exact: with a timer slack as long as the wait
  // (at most kMaxSlack) the kernel may end it with a timer event already
  // due. A timer event of its own costs several microseconds a call in a
  // virtual machine, for a wait the data nearly always ends first. The
  // thread's default slack again afterwards (0 restores it).
  const auto slack = std::min<std::chrono::microseconds::rep>(us, kMaxSlack.count());
  if (slack > 0)
    (void)::prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(slack) * 1000, 0, 0, 0);
  const int ready = ::ppoll(&p, 1, &limit, nullptr);
  const int poll_error = errno;
  if (slack > 0) (void)::prctl(PR_SET_TIMERSLACK, 0UL, 0, 0, 0);
  PipeRead got;
  if (ready < 0 && poll_error != EINTR) {
    got.kind = PipeRead::Kind::kFailed;
    got.error = poll_error;
  } else if (ready > 0) {
    got = read_now(fd, buffer);
  }  // else nothing in time (or a signal: the caller waits on)
  got.cpu_shared = shared;
  return got;
}

}  // namespace platform
