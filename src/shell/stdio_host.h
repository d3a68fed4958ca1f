// The headless host: the command table over standard input and output, one
// JSON object per line each way. Runs on the main thread until end of input.
#pragma once

#include <functional>
#include <memory>

#include "shell/command_table.h"

namespace shell {

// Writes whole lines to the host's output; any thread, one line at a time.
class LineWriter {
 public:
  explicit LineWriter(int fd) : fd_(fd) {}
  // `line` gets its line break in place (no copy when it has the room).
  void write_line(std::string line);
  // `message` in compact form and a line break; a raw text in it is
  // written from where it stands, not copied into the line.
  void write_line(const OrderedJson& message);

 private:
  int fd_;
  std::mutex mutex_;
};

// Prints events as {"event": name, "payload": …} lines.
class StdioEventSink : public core::EventSink {
 public:
  explicit StdioEventSink(std::shared_ptr<LineWriter> out) : out_(std::move(out)) {}
  void emit(std::string_view event, OrderedJson payload) override;

 private:
  std::shared_ptr<LineWriter> out_;
};

// Moves the process's standard output aside so that only the host writes
// there (anything else printed lands on standard error); returns the writer.
std::shared_ptr<LineWriter> take_stdout();

// Serves requests {"id": any, "cmd": name, "args": {…}} from standard input,
// answering {"id", "ok": true, "result"} or {"id", "ok": false, "error"}.
// At end of input runs `at_end` (which must make every invocation end soon,
// e.g. by refusing pending approvals), then returns once every invocation
// has been answered.
void run_stdio_host(CommandTable& table, LineWriter& out, const std::function<void()>& at_end);

}  // namespace shell
