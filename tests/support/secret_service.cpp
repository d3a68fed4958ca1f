/*
 * Gives a test its own D-Bus session bus and, unless only the bus is wanted, a gnome-keyring
 * daemon on it, with their files under the given home. The constructor starts the bus, reads its
 * address from a pipe, puts that address into this process's environment, then starts the keyring
 * and polls until the secrets name has an owner. Failures are recorded with ADD_FAILURE and end
 * the constructor early instead of throwing, so the destructor still runs, stops what was started
 * and puts the environment back.
 */
#include "support/secret_service.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "support/temp_home.h"

extern char** environ;

namespace testing_support {
namespace {

// Copies the value, since a later setenv may invalidate getenv's pointer. Unset gives nullopt and
// stays distinct from empty, which `restore_env` relies on.
std::optional<std::string> get_env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

void restore_env(const char* name, const std::optional<std::string>& v) {
  if (v) {
    setenv(name, v->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

// Starts argv with this process's environment plus `extra`; standard input
// from `in_fd` (or /dev/null), standard output to `out_fd` (or /dev/null),
// standard error to `err_file`.
pid_t spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& extra,
            int in_fd, int out_fd, const std::filesystem::path& err_file) {
  // Going through a map lets `extra` replace an inherited variable instead of adding a second
  // entry of the same name. The split is at the first '=', so "A=b=c" gives A the value "b=c".
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string kv = *e;
    const auto eq = kv.find('=');
    if (eq != std::string::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const auto& [k, v] : extra) vars[k] = v;
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : vars) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  // These pointers refer into `env_strings`, so that vector must be complete by now and outlive
  // the spawn; the same holds for `args`.
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> cargv;
  for (auto& a : args) cargv.push_back(a.data());
  cargv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (in_fd >= 0) {
    // The copy made by dup2 lacks close-on-exec, so the child gets the pipe end as its standard
    // input, while the O_CLOEXEC originals close on exec.
    posix_spawn_file_actions_adddup2(&fa, in_fd, 0);
  } else {
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  }
  if (out_fd >= 0) {
    posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
  } else {
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&fa, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, cargv[0], &fa, nullptr, cargv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  // posix_spawnp returns the error number itself, so strerror takes `rc` and not errno. The -1
  // returned is a value that `stop` ignores.
  if (rc != 0) {
    ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(rc);
    return -1;
  }
  return pid;
}

// The first line written to `fd` within the time limit.
std::optional<std::string> read_line(int fd, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string line;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    // Each wait is cut to the time left; a timeout or an interrupting signal goes back to the
    // deadline check.
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char c = 0;
    const ssize_t n = read(fd, &c, 1);
    // End of output before a newline gives nullopt, even when part of a line has arrived.
    if (n <= 0) return std::nullopt;
    if (c == '\n') return line;
    line.push_back(c);
  }
}

// Asks the bus itself whether the name has an owner, which does not try to start a service.
// dbus-send finds the bus through DBUS_SESSION_BUS_ADDRESS, so that must be set first.
bool secrets_name_owned() {
  platform::RunOptions options;
  options.timeout = std::chrono::seconds(5);
  auto r =
      platform::run_process({"dbus-send", "--session", "--print-reply",
                             "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                             "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"},
                            options);
  return r.ok() && r->exit_code == 0 && r->out.find("boolean true") != std::string::npos;
}

}  // namespace

// The old variables are saved in the initialiser list, before the body overwrites them.
SecretServiceSession::SecretServiceSession(const std::filesystem::path& home, Mode mode)
    : home_(home),
      runtime_dir_(home / "run"),
      old_address_(get_env("DBUS_SESSION_BUS_ADDRESS")),
      old_runtime_(get_env("XDG_RUNTIME_DIR")) {
  std::filesystem::create_directories(runtime_dir_);
  std::filesystem::permissions(runtime_dir_, std::filesystem::perms::owner_all);
  // A bus without service directories: no name can be activated on it.
  const auto config = home_ / "session-bus.conf";
  // Linux limits a Unix socket path to 107 characters plus the NUL, so `home` must be short enough
  // for "/run/bus" to fit behind it.
  write_file(config,
             "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
             "<busconfig>\n"
             "  <type>session</type>\n"
             "  <listen>unix:path=" +
                 (runtime_dir_ / "bus").string() +
                 "</listen>\n"
                 "  <auth>EXTERNAL</auth>\n"
                 "  <policy context=\"default\">\n"
                 "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                 "    <allow eavesdrop=\"true\"/>\n"
                 "    <allow own=\"*\"/>\n"
                 "  </policy>\n"
                 "</busconfig>\n");

  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    return;
  }
  // --nofork keeps the daemon in the spawned process, so `bus_pid_` is the one to signal and wait
  // for.
  bus_pid_ = spawn({"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--nopidfile",
                    "--print-address=1"},
                   {}, -1, out[1], home_ / "dbus-daemon.err");
  // With our write end closed, a daemon that exits early shows up as end of output at once instead
  // of after the full ten seconds.
  close(out[1]);
  auto address = bus_pid_ > 0 ? read_line(out[0], std::chrono::seconds(10)) : std::nullopt;
  close(out[0]);
  if (!address || address->empty()) {
    ADD_FAILURE() << "the session bus did not start: " << read_file(home_ / "dbus-daemon.err");
    return;
  }
  address_ = *address;
  setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", runtime_dir_.c_str(), 1);
  if (mode == Mode::kBusOnly) {
    // Here the bus is ready while nothing owns the secrets name.
    ready_ = true;
    return;
  }

  int in[2];
  if (pipe2(in, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    return;
  }
  keyring_pid_ = spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
                       env(), in[0], -1, home_ / "gnome-keyring.err");
  close(in[0]);
  // The login keyring is created and unlocked with whatever arrives here.
  const std::string password = "throwaway-test-password";
  [[maybe_unused]] const ssize_t n = write(in[1], password.data(), password.size());
  // Closing the pipe marks the end of the password; no newline is sent, so none becomes part of
  // it.
  close(in[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    // A running daemon is not enough: calls can only reach it once it has claimed its name on the
    // bus.
    if (secrets_name_owned()) {
      ready_ = true;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ADD_FAILURE() << "the keyring daemon did not start: " << read_file(home_ / "gnome-keyring.err");
}

SecretServiceSession::~SecretServiceSession() {
  // The keyring is a client of the bus, so it is stopped while the bus still runs.
  stop(keyring_pid_);
  stop(bus_pid_);
  restore_env("DBUS_SESSION_BUS_ADDRESS", old_address_);
  restore_env("XDG_RUNTIME_DIR", old_runtime_);
}

void SecretServiceSession::stop(pid_t& pid) {
  // Also keeps -1 away from kill, where it would mean every process this user may signal. Since
  // `pid` is reset to -1 once reaped, a second call does nothing.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      pid = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // After five seconds without an exit the process is killed; the blocking waitpid then reaps it,
  // so no zombie stays behind.
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

// Includes HOME, which the constructor leaves unchanged in this process; the keyring daemon gets
// it from here and so keeps its files under the test's home.
std::map<std::string, std::string> SecretServiceSession::env() const {
  return {
      {"DBUS_SESSION_BUS_ADDRESS", address_},
      {"XDG_RUNTIME_DIR", runtime_dir_.string()},
      {"HOME", home_.string()},
  };
}

std::optional<std::string> secret_tool(const std::vector<std::string>& args,
                                       std::optional<std::string> stdin_text) {
  std::vector<std::string> argv{"secret-tool"};
  argv.insert(argv.end(), args.begin(), args.end());
  platform::RunOptions options;
  options.timeout = std::chrono::seconds(10);
  options.stdin_text = std::move(stdin_text);
  auto r = platform::run_process(argv, options);
  // A failed start and a non-zero exit both read as nullopt, so a caller cannot tell a missing
  // secret from an unreachable service.
  if (!r.ok() || r->exit_code != 0) return std::nullopt;
  return r->out;
}

}  // namespace testing_support
