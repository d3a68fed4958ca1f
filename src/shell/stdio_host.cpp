/*
 * Turns input lines into command invocations and writes their answers, along with the app's
 * events, as JSON lines to one descriptor. The reading loop answers malformed requests itself and
 * hands the others to the command table with a callback. Nothing here keeps answers in request
 * order, so the echoed id is what pairs them. The mutex in LineWriter keeps lines from different
 * threads whole.
 */
#include "shell/stdio_host.h"

#include <condition_variable>
#include <iostream>
#include <mutex>
#include <string>

#include "platform/std_streams.h"

namespace shell {
namespace {

// The label of the only window; the session key of every invocation.
constexpr const char* kWindowLabel = "main";

// The id is null when the request could not be parsed or carried none.
OrderedJson answer_line(const OrderedJson& id, Answer a) {
  OrderedJson line = OrderedJson::object();
  line["id"] = id;
  line["ok"] = a.ok();
  if (a.ok()) {
    line["result"] = std::move(a).value();
  } else {
    line["error"] = a.error();
  }
  return line;
}

// Counts invocations not yet answered, so end of input can wait for them.
class InFlight {
 public:
  void add() {
    std::lock_guard lock(mutex_);
    ++count_;
  }
  // Notifies while holding the lock: the counter lives on run_stdio_host's stack, and the waiter
  // must not return and destroy it before notify_all is finished.
  void done() {
    std::lock_guard lock(mutex_);
    if (--count_ == 0) idle_.notify_all();
  }
  void wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  int count_ = 0;
};

}  // namespace

void LineWriter::write_line(std::string line) {
  line += '\n';
  std::lock_guard lock(mutex_);
  // A reader that went away is not told anything.
  [[maybe_unused]] const bool written = platform::write_to(fd_, line);
}

void LineWriter::write_line(const OrderedJson& message) {
  // The pieces refer to text held by `text` and `message`, so both must live until the write is
  // done.
  const core::CompactPieces text(message);
  auto pieces = text.pieces();
  pieces.emplace_back("\n");
  std::lock_guard lock(mutex_);
  [[maybe_unused]] const bool written = platform::write_to(fd_, pieces);
}

void StdioEventSink::emit(std::string_view event, OrderedJson payload) {
  OrderedJson line = OrderedJson::object();
  line["event"] = std::string(event);
  line["payload"] = std::move(payload);
  out_->write_line(core::dump_compact(line));
}

std::shared_ptr<LineWriter> take_stdout() {
  // Flushed first, so that text already buffered goes to the old output and not to wherever
  // descriptor 1 points after the move.
  std::cout.flush();
  return std::make_shared<LineWriter>(platform::move_stdout_aside());
}

void run_stdio_host(CommandTable& table, LineWriter& out, const std::function<void()>& at_end) {
  InFlight in_flight;
  std::string line;
  while (std::getline(std::cin, line)) {
    OrderedJson id = nullptr;
    auto parsed = core::parse_json(line);
    if (!parsed) {
      out.write_line(
          core::dump_compact(answer_line(id, core::err("invalid request: " + parsed.error()))));
      continue;
    }
    const core::JsonValue& request = parsed.value();
    if (!request.is_object()) {
      out.write_line(core::dump_compact(
          answer_line(id, core::err("invalid request: expected a JSON object"))));
      continue;
    }
    // Read before "cmd" is checked, so that a bad command name is still answered under the
    // caller's id.
    if (const core::JsonValue* v = request.find("id")) id = core::ordered(v->to_json());
    const core::JsonValue* cmd = request.find("cmd");
    if (cmd == nullptr || !cmd->is_string()) {
      out.write_line(core::dump_compact(
          answer_line(id, core::err("invalid request: \"cmd\" must be a command name"))));
      continue;
    }
    core::JsonValue args = core::JsonValue::object({});
    if (const core::JsonValue* a = request.find("args")) args = *a;

    // Counted before the call, since the answer may arrive before invoke returns.
    in_flight.add();
    // `id` is copied because it ends with this pass of the loop; `out` and `in_flight` can be
    // references because wait_idle keeps this function from returning first. The answer is written
    // before done(), so an idle count means every line has been handed to the writer.
    table.invoke(cmd->as_string(), std::move(args), kWindowLabel, [&out, &in_flight, id](Answer a) {
      out.write_line(answer_line(id, std::move(a)));
      in_flight.done();
    });
  }
  if (at_end) at_end();
  in_flight.wait_idle();
}

}  // namespace shell
