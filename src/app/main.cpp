// quillark: start-up. With --ipc-stdio the command table is served on
// standard input/output without window, tray or shortcut.
#include <signal.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <cstring>
#include <iostream>
#include <memory>
#include <string_view>

#include "core/runtime.h"
#include "logging/logging.h"
#include "mcp_multi/mcp_multi.h"
#include "shell/command_table.h"
#include "shell/commands.h"
#include "shell/services.h"
#include "shell/stdio_host.h"

namespace {

// Runs `task` on the runtime and waits for it on this thread.
template <class T>
T run_blocking(core::Runtime& runtime, boost::asio::awaitable<T> task) {
  return boost::asio::co_spawn(runtime.executor(), std::move(task), boost::asio::use_future).get();
}

// The configuration's servers are built, not started; every error is
// dropped and start-up goes on with whatever was loaded.
void load_mcp_config(core::Runtime& runtime, mcp_multi::McpManager& mcp) {
  auto path = mcp_multi::mcp_config_path();
  if (!path.ok()) return;
  (void)run_blocking(runtime, mcp.load_from_config(std::move(path).value()));
}

int run_headless() {
  auto out = shell::take_stdout();
  core::Runtime runtime;
  auto mcp = std::make_shared<mcp_multi::McpManager>();
  load_mcp_config(runtime, *mcp);
  shell::Services services{runtime.executor(), std::make_shared<shell::StdioEventSink>(out), mcp};
  shell::CommandTable table(runtime.executor());
  shell::register_all_commands(table, services);
  shell::run_stdio_host(table, *out);
  // The host's input has ended: leave no server process behind. (Quitting
  // the desktop application deliberately stops nothing.)
  (void)run_blocking(runtime, mcp->stop_all());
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
