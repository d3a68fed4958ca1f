/*
 * Turns a SpawnSpec into posix_spawn file actions and attributes, starts the program and returns
 * its pid without waiting for it to end. refuse_spec comes first, since the code after it reads
 * argv[0] and passes the texts on as C strings. SpawnSetup owns the two spawn objects until the
 * call returns.
 */
#include "platform/linux/internal/spawn_program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>

#include <algorithm>
#include <cerrno>

#include "core/sys_error.h"

extern char** environ;

namespace platform::internal {
namespace {

// posix_spawn's attribute and file-action objects, released on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// The child runs these actions in the order added, before the exec. The descriptor dup2 makes has
// no close-on-exec flag, so the stream stays open in the program even when `fd` itself was opened
// with O_CLOEXEC.
void attach(posix_spawn_file_actions_t& actions, int fd, int target) {
  if (fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, fd, target);
  } else {
    posix_spawn_file_actions_addopen(&actions, target, "/dev/null",
                                     target == 0 ? O_RDONLY : O_WRONLY, 0);
  }
}

}  // namespace

core::Status refuse_spec(const SpawnSpec& spec) {
  if (spec.argv.empty()) return core::err(core::system_error_text(EINVAL));
  // The system reads each text up to its first NUL: "/bin/sleep\0-evil"
  // would run /bin/sleep. Such a text is refused, never cut.
  const auto nul = [](const std::string& t) { return core::holds_nul(t); };
  if (std::any_of(spec.argv.begin(), spec.argv.end(), nul) || (spec.cwd && nul(*spec.cwd))) {
    return core::err(std::string(core::kNulInText));
  }
  return {};
}

core::Result<pid_t> spawn_program(const SpawnSpec& spec) {
  QK_RETURN_IF_ERROR(refuse_spec(spec));
  SpawnSetup s;
  attach(s.actions, spec.stdin_fd, 0);
  attach(s.actions, spec.stdout_fd, 1);
  attach(s.actions, spec.stderr_fd, 2);
  // The folder changes before the exec, so a relative argv[0] holding a slash is looked up from
  // there: "bin/tool" with cwd "/srv" starts /srv/bin/tool.
  if (spec.cwd) posix_spawn_file_actions_addchdir_np(&s.actions, spec.cwd->c_str());
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&s.attr, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&s.attr, &none);
  // An attribute set above has no effect unless its flag is passed too.
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (spec.own_process_group) {
    // Group 0 means the child's own pid becomes the group's id.
    posix_spawnattr_setpgroup(&s.attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&s.attr, flags);

  std::vector<char*> args;
  args.reserve(spec.argv.size() + 1);
  for (const auto& a : spec.argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, spec.argv[0].c_str(), &s.actions, &s.attr, args.data(),
                                spec.envp != nullptr ? spec.envp : environ);
  // posix_spawnp returns its error number and does not report through errno.
  if (rc != 0) return core::err(core::system_error_text(rc));
  return pid;
}

}  // namespace platform::internal
