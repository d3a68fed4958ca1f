/*
 * Starts the host binary as a child process and talks to it over pipes, one JSON value per line.
 * Requests go out with increasing ids; fill() is the only reader of the child's output and sorts
 * what arrives into raw lines, events and answers by id. The waiting methods share one pattern:
 * look in their store, then call fill() until the deadline passes. Since a line read for one
 * caller is stored for the others, answers and events may arrive in any order. There is no
 * locking, so an object belongs to one thread.
 */
#include "support/host_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace testing_support {

HostProcess::HostProcess(const std::filesystem::path& home, std::map<std::string, std::string> env,
                         std::optional<std::filesystem::path> cwd,
                         std::vector<std::string> extra_args, std::filesystem::path binary) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string kv = *e;
    const auto eq = kv.find('=');
    if (eq != std::string::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  // Nothing of the runner's session reaches the launcher unless the test
  // passes it: no data folder, key, session bus (and its keyring) or display.
  for (const char* name : {"XDG_DATA_HOME", "OPENAI_API_KEY", "DBUS_SESSION_BUS_ADDRESS",
                           "XDG_RUNTIME_DIR", "DISPLAY", "WAYLAND_DISPLAY"}) {
    vars.erase(name);
  }
  vars["HOME"] = home.string();
  // Applied last, so a test can bring back a name erased above or even replace HOME.
  for (auto& [k, v] : env) vars[k] = v;
  std::vector<std::string> env_strings;
  for (auto& [k, v] : vars) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  // The pointers refer into env_strings, so that vector must be complete first: growing it later
  // could move the strings. The same holds for args and argv.
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> args{binary.string(), "--ipc-stdio"};
  for (auto& a : extra_args) args.push_back(a);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int in[2], out[2];
  // Close-on-exec keeps the parent's pipe ends out of the child, which would otherwise hold its
  // own input open and never see it end. The copies made as descriptors 0 and 1 below do not carry
  // the flag.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  const std::string dir = (cwd ? *cwd : home).string();
  // The directory changes before the program is started, so a relative binary path is resolved
  // from the new directory.
  posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  const int rc = posix_spawn(&pid_, args[0].c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  close(in[0]);
  // While the parent held this write end, reading would not report end of file after the host
  // exits.
  close(out[1]);
  // posix_spawn returns its error code instead of setting errno.
  if (rc != 0) throw std::runtime_error(std::string("spawn: ") + strerror(rc));
  in_fd_ = in[1];
  out_fd_ = out[0];
}

HostProcess::~HostProcess() {
  // End of input is the request to quit. A host still running after five seconds is killed, then
  // reaped so that no zombie remains.
  close_input();
  if (!wait_exit(std::chrono::seconds(5))) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_fd_ >= 0) close(out_fd_);
}

void HostProcess::send_raw(const std::string& line) {
  std::string data = line + "\n";
  std::size_t done = 0;
  while (done < data.size()) {
    // A pipe may take just part of a long line, so writing continues from the first unsent byte.
    const ssize_t n = write(in_fd_, data.data() + done, data.size() - done);
    if (n <= 0) {
      ADD_FAILURE() << "write to host failed";
      return;
    }
    done += static_cast<std::size_t>(n);
  }
}

int HostProcess::send(const std::string& cmd, OJson args) {
  const int id = next_id_++;
  OJson req = OJson::object();
  req["id"] = id;
  req["cmd"] = cmd;
  req["args"] = std::move(args);
  send_raw(req.dump());
  return id;
}

// Handles at most one line per call, taking a buffered one even if the deadline has passed. True
// means a line was consumed, not that it was the one awaited; false means timeout, end of output
// or an error.
bool HostProcess::fill(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      // Kept before parsing, so read_line() also returns lines that are not JSON.
      raw_.push_back(line);
      OJson j = OJson::parse(line, nullptr, false);
      if (j.is_discarded()) {
        ADD_FAILURE() << "host wrote a line that is not JSON: " << line;
        return true;
      }
      lines_.push_back(j);
      if (j.contains("event")) {
        events_.push_back(j);
      } else if (j.contains("id") && j["id"].is_number_integer()) {
        answers_[j["id"].get<int>()] = j;
      }
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Less than a millisecond left rounds down to 0 and counts as expired.
    if (left.count() <= 0 || out_fd_ < 0) return false;
    pollfd p{out_fd_, POLLIN, 0};
    const int r = poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    char buf[65536];
    const ssize_t n = read(out_fd_, buf, sizeof buf);
    if (n <= 0) {
      close(out_fd_);
      // Marks the output as ended, so later calls return false at once instead of waiting for
      // their deadline.
      out_fd_ = -1;
      return false;
    }
    buffer_.append(buf, static_cast<std::size_t>(n));
  }
}

std::optional<OJson> HostProcess::take_answer(int id) {
  auto it = answers_.find(id);
  if (it == answers_.end()) return std::nullopt;
  OJson j = it->second;
  // An answer can be taken once; waiting again for the same id would run into the timeout.
  answers_.erase(it);
  return j;
}

OJson HostProcess::wait_answer(int id, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (auto a = take_answer(id)) return *a;
    if (!fill(deadline)) {
      ADD_FAILURE() << "no answer for request " << id << " in time";
      return OJson();
    }
  }
}

OJson HostProcess::call(const std::string& cmd, OJson args, std::chrono::milliseconds timeout) {
  return wait_answer(send(cmd, std::move(args)), timeout);
}

OJson HostProcess::start_mcp_servers(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Each try may wait up to 60 seconds and the deadline is checked only after it, so the total
    // can exceed the timeout by about that much. Any answer other than a refusal naming a request
    // timeout is returned at once.
    OJson answer = call("start_mcp_server", OJson::object(), std::chrono::seconds(60));
    const bool timed_out = answer.is_object() && answer.value("ok", true) == false &&
                           answer.value("error", "").find("Request timeout") != std::string::npos;
    if (!timed_out || std::chrono::steady_clock::now() > deadline) return answer;
  }
}

OJson HostProcess::call_answering_approvals(const std::string& cmd, OJson args, bool approve,
                                            std::chrono::milliseconds timeout) {
  const int id = send(cmd, std::move(args));
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (auto a = take_answer(id)) return *a;
    // Approval requests queued before this call are answered too. Other events stay in place for
    // wait_event().
    for (auto it = events_.begin(); it != events_.end();) {
      if ((*it)["event"] != "approval-request") {
        ++it;
        continue;
      }
      // The answer to this message is not awaited; when it arrives it is stored under its own id
      // and does not disturb the one being waited for.
      send("respond_approval", {{"requestId", (*it)["payload"]["id"]}, {"approved", approve}});
      it = events_.erase(it);
    }
    if (!fill(deadline)) {
      ADD_FAILURE() << "no answer for request " << id << " in time";
      return OJson();
    }
  }
}

std::optional<OJson> HostProcess::wait_event(const std::string& name,
                                             std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // An event that came in during an earlier call matches immediately, and removing it makes the
    // next wait need a new one. Running out of time gives nullopt without failing the test, so
    // absence can be checked.
    for (auto it = events_.begin(); it != events_.end(); ++it) {
      if ((*it)["event"] == name) {
        OJson e = *it;
        events_.erase(it);
        return e;
      }
    }
    if (!fill(deadline)) return std::nullopt;
  }
}

std::optional<std::string> HostProcess::read_line(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Lines already used as answers or events are still here, so this starts with the oldest line
  // not yet read through this method.
  while (raw_.empty()) {
    if (!fill(deadline)) return std::nullopt;
  }
  std::string line = raw_.front();
  raw_.pop_front();
  return line;
}

void HostProcess::close_input() {
  if (in_fd_ >= 0) close(in_fd_);
  in_fd_ = -1;
}

std::optional<int> HostProcess::wait_exit(std::chrono::milliseconds timeout) {
  // Once the child has been reaped its status is gone and later calls give 0, so a test must keep
  // the first result.
  if (pid_ <= 0) return 0;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      pid_ = -1;
      // Death by a signal is reported the way shells do: SIGKILL, 9, gives 137.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // Tested after waitpid, so a zero timeout still checks once.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

OJson ok_result(const OJson& answer) {
  EXPECT_EQ(answer["ok"], true) << answer.dump();
  // The expectation above does not stop the test; an answer without a result gives null.
  return answer.contains("result") ? answer["result"] : OJson();
}

std::string error_of(const OJson& answer) {
  EXPECT_EQ(answer["ok"], false) << answer.dump();
  return answer.value("error", "");
}

}  // namespace testing_support
