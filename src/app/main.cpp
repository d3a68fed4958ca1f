// quillark: start-up. With --ipc-stdio the command table is served on
// standard input/output without window, tray or shortcut.
#include <signal.h>

#include <cstring>
#include <iostream>
#include <memory>
#include <string_view>

#include "core/runtime.h"
#include "logging/logging.h"
#include "shell/command_table.h"
#include "shell/commands.h"
#include "shell/services.h"
#include "shell/stdio_host.h"

namespace {

int run_headless() {
  auto out = shell::take_stdout();
  core::Runtime runtime;
  shell::Services services;
  services.runtime = runtime.executor();
  services.events = std::make_shared<shell::StdioEventSink>(out);
  services.sessions = std::make_shared<agent::SessionStore>();
  services.approvals = std::make_shared<agent::ApprovalRegistry>();
  services.last_run = std::make_shared<agent::LastRunStore>();
  shell::CommandTable table(runtime.executor());
  shell::register_all_commands(table, services);
  shell::run_stdio_host(table, *out);
  runtime.stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  logging::init();
  // A write to a pipe whose reader has gone is reported as an error, never a signal.
  ::signal(SIGPIPE, SIG_IGN);

  bool ipc_stdio = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--ipc-stdio") {
      ipc_stdio = true;
    } else {
      std::cerr << "quillark: unknown option " << arg << "\n";
      return 2;
    }
  }
  if (!ipc_stdio) {
    std::cerr << "quillark: the desktop window is not built yet; serving commands on standard "
                 "input (one JSON object per line)\n";
  }
  return run_headless();
}
