// Drives the real binary through `quillark --ipc-stdio`: one JSON object per
// line each way. Each instance runs its own process with the HOME given.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

using OJson = nlohmann::ordered_json;

class HostProcess {
 public:
  // Starts `binary` (default: the built quillark) with HOME=`home` (and
  // none of the runner's XDG_DATA_HOME, OPENAI_API_KEY, session bus or
  // display), the working folder `cwd` (default: `home`), and extra
  // environment entries.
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
  // Starts the configured MCP servers and returns the last answer. A server
  // may take longer than its start-up wait on a loaded machine (a Node
  // server's first reply can take over ten seconds there), so a start that
  // timed out is asked again, which starts only what is not running, until
  // `timeout` has passed. Any other answer returns at once.
  OJson start_mcp_servers(std::chrono::milliseconds timeout = std::chrono::seconds(120));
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

// The value at `path` (member names and array positions) inside a reply. A
// missing step fails the test with the whole reply and reads as null, so an
// unexpected or absent answer never crashes the test that reads it.
struct Step {
  Step(const char* member) : key(member) {}
  Step(std::string_view member) : key(member) {}
  Step(int position) : index(static_cast<std::size_t>(position)) {}
  Step(std::size_t position) : index(position) {}
  std::optional<std::string_view> key;
  std::size_t index = 0;
};
template <class Json>
const Json& dig(const Json& reply, std::initializer_list<Step> path) {
  static const Json null_value;
  const Json* at = &reply;
  for (const Step& step : path) {
    if (step.key) {
      const auto it = at->is_object() ? at->find(std::string(*step.key)) : at->end();
      if (it == at->end()) {
        ADD_FAILURE() << "no member \"" << *step.key << "\" in the reply " << reply.dump();
        return null_value;
      }
      at = &*it;
    } else {
      if (!at->is_array() || step.index >= at->size()) {
        ADD_FAILURE() << "no element " << step.index << " in the reply " << reply.dump();
        return null_value;
      }
      at = &(*at)[step.index];
    }
  }
  return *at;
}

}  // namespace testing_support
