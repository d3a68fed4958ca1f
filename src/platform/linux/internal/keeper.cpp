// The keeper: a process of our own between us and a long-running child, so
// that nothing the child starts outlives it. Between the fork and its end
// the keeper runs only system calls (no allocation, no locks): it was forked
// from a process with many threads.
#include <dirent.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/sys_error.h"
#include "platform/linux/internal/spawn_program.h"

extern char** environ;

namespace platform::internal {
namespace {

// Where the keeper holds what it needs once everything else is closed.
constexpr int kLifelineFd = 3;  // read end; the end of input means "stop"
constexpr int kStatusFd = 4;    // write end; an errno when the start failed

// The page shared with a keeper: its end mark and the robust-list entry
// through which the system finds the mark when the keeper ends.
struct EndMarkPage {
  robust_list link;
  std::atomic<std::uint32_t> word{0};
};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free &&
              sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));

struct KeeperPlan {
  int in = -1, out = -1, err = -1;  // the child's standard streams
  int lifeline = -1;                // read end of the lifeline
  int status = -1;                  // write end of the start report
  const char* cwd = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  const char* const* paths = nullptr;  // where to look for the program, in order
  EndMarkPage* end_mark = nullptr;     // null: none
};

void report(int fd, int error) { (void)!::write(fd, &error, sizeof error); }

// The pid written in decimal into `out` (room for 11 digits and a NUL).
char* decimal(long value, char* out) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (n > 0) *out++ = digits[--n];
  *out = '\0';
  return out;
}

// The parent pid in /proc/<pid>/stat, or -1.
long parent_of(long pid) {
  char path[48] = "/proc/";
  char* end = decimal(pid, path + 6);
  const char tail[] = "/stat";
  for (const char* t = tail; *t != '\0'; ++t) *end++ = *t;
  *end = '\0';
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char buf[512];
  const ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return -1;
  buf[n] = '\0';
  // "pid (name) state ppid ...": the name may hold anything, so from the last ')'.
  const char* p = nullptr;
  for (ssize_t i = 0; i < n; ++i) {
    if (buf[i] == ')') p = buf + i;
  }
  if (p == nullptr || p[1] != ' ' || p[2] == '\0' || p[3] != ' ') return -1;
  long ppid = 0;
  for (p += 4; *p >= '0' && *p <= '9'; ++p) ppid = ppid * 10 + (*p - '0');
  return ppid;
}

// The bounds of this process's first environment block (what
// /proc/<pid>/environ shows), fields 50 and 51 of /proc/self/stat; false
// when they cannot be read.
bool environment_block(unsigned long& start, unsigned long& end) {
  const int fd = ::open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[2048];
  const ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return false;
  buf[n] = '\0';
  const char* p = nullptr;
  for (ssize_t i = 0; i < n; ++i) {
    if (buf[i] == ')') p = buf + i;
  }
  if (p == nullptr) return false;
  // Field 2 ends at `p`; each blank after it starts the next field.
  int field = 2;
  unsigned long values[2] = {0, 0};
  for (++p; *p != '\0' && field < 51;) {
    if (*p != ' ') return false;
    ++field;
    ++p;
    unsigned long v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) v = v * 10 + static_cast<unsigned long>(*p - '0');
    if (field >= 50) values[field - 50] = v;
    while (*p != ' ' && *p != '\0') ++p;
  }
  if (field != 51 || values[0] == 0 || values[1] <= values[0]) return false;
  start = values[0];
  end = values[1];
  return true;
}

// The keeper is a fork: what /proc shows as its environment is still the
// block this process started with, provider keys and all. Writes `envp`
// (the child's environment) over it, as far as whole entries fit, and
// blanks the rest.
void show_only(char* const* envp) {
  unsigned long start = 0, end = 0;
  if (!environment_block(start, end)) return;
  char* at = reinterpret_cast<char*>(start);
  char* const stop = reinterpret_cast<char*>(end);
  for (char* const* e = envp; *e != nullptr; ++e) {
    std::size_t len = 0;
    while ((*e)[len] != '\0') ++len;
    if (static_cast<std::size_t>(stop - at) < len + 1) break;
    for (std::size_t i = 0; i <= len; ++i) at[i] = (*e)[i];
    at += len + 1;
  }
  while (at < stop) *at++ = '\0';
}

// Sends SIGKILL to every child of `self` found in /proc.
void kill_children(long self) {
  const int dir = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  alignas(8) char buf[8192];
  for (;;) {
    const ssize_t n = ::getdents64(dir, buf, sizeof buf);
    if (n <= 0) break;
    for (ssize_t off = 0; off < n;) {
      const auto* d = reinterpret_cast<const struct dirent64*>(buf + off);
      off += d->d_reclen;
      long pid = 0;
      const char* c = d->d_name;
      for (; *c >= '0' && *c <= '9'; ++c) pid = pid * 10 + (*c - '0');
      if (*c != '\0' || pid <= 0 || pid == self) continue;
      if (parent_of(pid) == self) ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
  }
  ::close(dir);
}

// Ends everything below the keeper. Each round kills its children; what
// they had started then comes to the keeper (a subreaper) and is killed in
// the next round, until nothing is left to reap.
void end_everything(pid_t self) {
  for (;;) {
    kill_children(self);
    int status = 0;
    const pid_t r = ::waitpid(-1, &status, 0);
    if (r < 0 && errno == ECHILD) return;
    while (::waitpid(-1, &status, WNOHANG) > 0) {
    }
  }
}

[[noreturn]] void exec_child(const KeeperPlan& plan, pid_t keeper) {
  // Killed with the keeper, however the keeper ends.
  (void)::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != keeper) ::_exit(127);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &dfl, nullptr);
  if (plan.cwd != nullptr && ::chdir(plan.cwd) != 0) {
    report(kStatusFd, errno);
    ::_exit(127);
  }
  // As a PATH search does it: a found file that may not be run is the error
  // to give, else the last one met.
  int error = ENOENT;
  bool denied = false;
  for (const char* const* p = plan.paths; *p != nullptr; ++p) {
    ::execve(*p, plan.argv, plan.envp);
    if (errno == EACCES) denied = true;
    if (errno != ENOENT && errno != ENOTDIR && errno != EACCES) {
      error = errno;
      break;
    }
  }
  report(kStatusFd, denied && error == ENOENT ? EACCES : error);
  ::_exit(127);
}

// Hands the end mark to the system as a robust futex this thread holds, so
// the system marks it as the keeper ends, by _exit or by any signal. The
// list head lives in run_keeper's frame, which lasts until the end. Only
// then is the thread id written: a mark left at 0 is never taken as running.
void hold_end_mark(EndMarkPage* page, robust_list_head& head) {
  if (page == nullptr) return;
  head.list.next = &page->link;
  page->link.next = &head.list;
  head.futex_offset = static_cast<long>(offsetof(EndMarkPage, word)) -
                      static_cast<long>(offsetof(EndMarkPage, link));
  head.list_op_pending = nullptr;
  if (::syscall(SYS_set_robust_list, &head, sizeof head) != 0) return;
  page->word.store(static_cast<std::uint32_t>(::syscall(SYS_gettid)), std::memory_order_release);
}

[[noreturn]] void run_keeper(const KeeperPlan& plan) {
  const pid_t self = ::getpid();
  robust_list_head end_mark_head{};
  hold_end_mark(plan.end_mark, end_mark_head);
  // Our own environment, strings included, may be where `plan.envp` points.
  if (plan.envp != environ) {
    show_only(plan.envp);
    environ = const_cast<char**>(plan.envp);
  }
  // A group of its own: a terminal's Ctrl+C reaches neither it nor the child.
  (void)::setpgid(0, 0);
  // Whatever the child starts and leaves is handed to the keeper.
  (void)::prctl(PR_SET_CHILD_SUBREAPER, 1);
  const int wanted[] = {plan.in, plan.out, plan.err, plan.lifeline, plan.status};
  int lifted[5];
  for (int i = 0; i < 5; ++i) {
    lifted[i] = ::fcntl(wanted[i], F_DUPFD, 10);
    if (lifted[i] < 0) {
      report(plan.status, errno);
      ::_exit(127);
    }
  }
  for (int i = 0; i < 5; ++i) ::dup2(lifted[i], i);
  if (::syscall(SYS_close_range, 5U, ~0U, 0U) != 0) {
    for (int fd = 5; fd < 65536; ++fd) ::close(fd);
  }
  ::fcntl(kLifelineFd, F_SETFD, FD_CLOEXEC);
  ::fcntl(kStatusFd, F_SETFD, FD_CLOEXEC);

  sigset_t mask;
  sigemptyset(&mask);
  for (int s : {SIGCHLD, SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaddset(&mask, s);
  ::sigprocmask(SIG_SETMASK, &mask, nullptr);
  const int signals = ::signalfd(-1, &mask, SFD_CLOEXEC);

  const pid_t child = ::fork();
  if (child == 0) exec_child(plan, self);
  if (child < 0) {
    report(kStatusFd, errno);
    ::_exit(127);
  }
  ::close(kStatusFd);
  // The child's streams end when the child and what it started end, not us.
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);

  for (;;) {
    pollfd p[2] = {{kLifelineFd, POLLIN, 0}, {signals, POLLIN, 0}};
    if (::poll(p, signals >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Our end closed: stopped, or we ended, however we ended.
    if (p[0].revents != 0) break;
    if (p[1].revents == 0) continue;
    signalfd_siginfo info{};
    if (::read(signals, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
    if (info.ssi_signo != SIGCHLD) break;
    bool child_ended = false;
    int status = 0;
    for (pid_t r; (r = ::waitpid(-1, &status, WNOHANG)) > 0;) child_ended |= r == child;
    // The child ended by itself: nothing it left may stay.
    if (child_ended) break;
  }
  end_everything(self);
  ::_exit(0);
}

// Where a PATH search would look for `program`, in order.
std::vector<std::string> search_paths(const std::string& program) {
  if (program.find('/') != std::string::npos) return {program};
  const char* path = std::getenv("PATH");
  const std::string dirs = path != nullptr ? path : "/bin:/usr/bin";
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = dirs.find(':', start);
    const std::string dir = dirs.substr(start, colon == std::string::npos ? colon : colon - start);
    out.push_back((dir.empty() ? std::string(".") : dir) + "/" + program);
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return out;
}

}  // namespace

core::Result<KeptProcess> spawn_kept(const SpawnSpec& spec) {
  if (auto refused = refuse_spec(spec); !refused.ok()) return std::move(refused).take_error();
  std::vector<char*> argv;
  for (const auto& a : spec.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const std::vector<std::string> found = search_paths(spec.argv[0]);
  std::vector<const char*> paths;
  for (const auto& p : found) paths.push_back(p.c_str());
  paths.push_back(nullptr);

  int lifeline[2], status[2];
  if (::pipe2(lifeline, O_CLOEXEC) != 0) return core::err(core::system_error_text(errno));
  OwnedFd life_read(lifeline[0]), life_write(lifeline[1]);
  if (::pipe2(status, O_CLOEXEC) != 0) return core::err(core::system_error_text(errno));
  OwnedFd status_read(status[0]), status_write(status[1]);

  KeeperPlan plan;
  plan.in = spec.stdin_fd;
  plan.out = spec.stdout_fd;
  plan.err = spec.stderr_fd;
  plan.lifeline = life_read.get();
  plan.status = status_write.get();
  plan.cwd = spec.cwd ? spec.cwd->c_str() : nullptr;
  plan.argv = argv.data();
  plan.envp = spec.envp != nullptr ? spec.envp : environ;
  plan.paths = paths.data();
  if (plan.in < 0 || plan.out < 0 || plan.err < 0) return core::err(core::system_error_text(EBADF));

  // Without the page the keeper's end is asked of the system each time.
  std::shared_ptr<EndMarkPage> page;
  if (void* mapped = ::mmap(nullptr, sizeof(EndMarkPage), PROT_READ | PROT_WRITE,
                            MAP_SHARED | MAP_ANONYMOUS, -1, 0);
      mapped != MAP_FAILED) {
    page.reset(std::construct_at(static_cast<EndMarkPage*>(mapped)),
               [](EndMarkPage* p) { (void)::munmap(p, sizeof(EndMarkPage)); });
    plan.end_mark = page.get();
  }

  const pid_t keeper = ::fork();
  if (keeper < 0) return core::err(core::system_error_text(errno));
  if (keeper == 0) run_keeper(plan);
  // Other children of ours need not share it.
  if (page) (void)::madvise(page.get(), sizeof(EndMarkPage), MADV_DONTFORK);
  life_read.reset();
  status_write.reset();
  // The start report ends when the program runs (its copy closes on exec)
  // or carries why it could not.
  int error = 0;
  ssize_t got = 0;
  do {
    got = ::read(status_read.get(), &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof error)) {
    life_write.reset();
    int ignored = 0;
    while (::waitpid(keeper, &ignored, 0) < 0 && errno == EINTR) {
    }
    return core::err(core::system_error_text(error));
  }
  return KeptProcess{keeper, std::move(life_write),
                     page ? ChildProcess::EndMark(page, &page->word) : nullptr};
}

bool keeper_runs(const std::atomic<std::uint32_t>& end_mark) {
  const std::uint32_t w = end_mark.load(std::memory_order_acquire);
  return w != 0 && (w & FUTEX_OWNER_DIED) == 0;
}

}  // namespace platform::internal
