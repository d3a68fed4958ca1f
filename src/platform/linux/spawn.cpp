/*
 * Starts programs without waiting for them: start_detached spawns the program and hands its pid to
 * a background thread, and open_external does the same with xdg-open.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "core/sys_error.h"
#include "platform/linux/internal/spawn_program.h"
#include "platform/opener.h"
#include "platform/process.h"

namespace platform {

core::Status start_detached(const std::vector<std::string>& argv) {
  internal::SpawnSpec spec;
  spec.argv = argv;
  auto spawned = internal::spawn_program(spec);
  if (!spawned.ok()) return std::move(spawned).take_error();
  const pid_t pid = spawned.value();
  // Reap it whenever it ends, so no zombie is left behind.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  // Success means only that the program was started; its exit status is discarded.
  return {};
}

core::Status open_external(const std::string& url) { return start_detached({"xdg-open", url}); }

}  // namespace platform
