// Drives the real binary through `quillark --ipc-stdio`: one JSON object per
// line each way. Each instance runs its own process with the HOME given.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

using OJson = nlohmann::ordered_json;

class HostProcess {
 public:
  // Starts `binary` (default: the built quillark) with HOME=`home`
  // (XDG_DATA_HOME unset), the working folder `cwd` (default: `home`), and
  // extra environment entries.
  explicit HostProcess(const std::filesystem::path& home,
                       std::map<std::string, std::string> env = {},
                       std::optional<std::filesystem::path> cwd = std::nullopt,
                       std::vector<std::string> extra_args = {},
                       std::filesystem::path binary = QUILL_BINARY);
  ~HostProcess();  // closes input, waits a moment, then kills
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  // Sends {"id": n, "cmd": cmd, "args": args} and waits for its answer;
  // events seen meanwhile are kept in events(). Fails the test on time-out.
  OJson call(const std::string& cmd, OJson args = OJson::object(),
             std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // As call(), answering every approval request that arrives meanwhile with
  // `approve` (as a user who clicks the same button each time would).
  OJson call_answering_approvals(const std::string& cmd, OJson args, bool approve,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // Sends without waiting; returns the id used.
  int send(const std::string& cmd, OJson args = OJson::object());
  // Waits for the answer with this id.
  OJson wait_answer(int id, std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Waits for the next event of this name (earlier ones already seen count).
  std::optional<OJson> wait_event(const std::string& name,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(30));
  void send_raw(const std::string& line);  // a line as is (a newline is added)
  // Reads the next output line, or nullopt at time-out or end of output.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout);
  void close_input();
  // Exit code after waiting, or nullopt if still running at the time-out.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);

  // Every line read so far, in order (answers and events).
  const std::vector<OJson>& lines() const { return lines_; }
  // Events not yet taken by wait_event, in order.
  std::deque<OJson>& events() { return events_; }
  pid_t pid() const { return pid_; }

 private:
  bool fill(std::chrono::steady_clock::time_point deadline);
  std::optional<OJson> take_answer(int id);

  pid_t pid_ = -1;
  int in_fd_ = -1;
  int out_fd_ = -1;
  int next_id_ = 1;
  std::string buffer_;
  std::vector<OJson> lines_;
  std::deque<OJson> events_;
  std::map<int, OJson> answers_;
  std::deque<std::string> raw_;
};

// The result of an answer line, failing the test unless it is "ok".
OJson ok_result(const OJson& answer);
// The error text of an answer line, failing the test unless it is an error.
std::string error_of(const OJson& answer);

}  // namespace testing_support
