// quillark: start-up. Without options the desktop application (tray, window
// with the page, global shortcut); --ipc-stdio serves the same command table
// on standard input/output without window, tray or shortcut; --automation
// lets WebKitWebDriver drive the window's page.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string_view>

#include "core/runtime.h"
#include "db/db.h"
#include "logging/logging.h"
#include "mcp_multi/mcp_multi.h"
#include "platform/desktop.h"
#include "platform/paths.h"
#include "platform/std_streams.h"
#include "settings/settings.h"
#include "shell/app_context.h"
#include "shell/asset_table.h"
#include "shell/bridge.h"
#include "shell/command_table.h"
#include "shell/commands.h"
#include "shell/desktop_host.h"
#include "shell/dotenv.h"
#include "shell/private_files.h"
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

// The updater's settings from the context.
update::Settings updater_settings(const shell::AppContext& context) {
  update::Settings s;
  s.feed_url = context.update_feed;
  s.public_key = context.update_public_key;
  s.current_version = context.version;
#ifdef QUILL_UPDATE_TEST_HOST
  // Only the integration tests' build of this program reads these: it points
  // the updater at their loopback feed and throwaway key. The shipped
  // program has no such door.
  if (const char* v = std::getenv("QUILLARK_TEST_UPDATE_FEED")) s.feed_url = v;
  if (const char* v = std::getenv("QUILLARK_TEST_UPDATE_KEY")) s.public_key = v;
  if (const char* v = std::getenv("QUILLARK_TEST_UPDATE_MAX_UNPACKED")) {
    s.archive.max_unpacked_bytes = std::strtoull(v, nullptr, 10);
  }
#endif
  return s;
}

// The managed state, created once, in its registration order.
shell::Services make_services(core::Runtime& runtime, std::shared_ptr<core::EventSink> events,
                              std::shared_ptr<mcp_multi::McpManager> mcp,
                              const shell::AppContext& context) {
  shell::Services services;
  services.updater = updater_settings(context);
  services.runtime = runtime.executor();
  services.events = std::move(events);
  services.mcp = std::move(mcp);
  services.sessions = std::make_shared<agent::SessionStore>();
  services.approvals = std::make_shared<agent::ApprovalRegistry>();
  services.last_run = std::make_shared<agent::LastRunStore>();
  // The engine starts ticking now, before the first command is served.
  services.engine = triggers::TriggerEngine::start(services.runtime, services.events, services.mcp,
                                                   services.approvals);
  return services;
}

int run_headless() {
  auto out = shell::take_stdout();
  const shell::AppContext context = shell::build_app_context_on_context_thread();
  core::Runtime runtime;
  auto mcp = std::make_shared<mcp_multi::McpManager>();
  load_mcp_config(runtime, *mcp);
  shell::Services services =
      make_services(runtime, std::make_shared<shell::StdioEventSink>(out), mcp, context);
  shell::CommandTable table(runtime.executor());
  shell::register_all_commands(table, services);
  // Nobody is left to answer an approval once the input has ended.
  shell::run_stdio_host(table, *out, [approvals = services.approvals] { approvals->refuse_all(); });
  // The host's input has ended: leave no server process behind. (Quitting
  // the desktop application deliberately stops nothing.)
  (void)run_blocking(runtime, mcp->stop_all());
  runtime.stop();
  return 0;
}

// The tray's "Restart MCP Servers": stop every server, then start them all
// from the configuration, in the background; nothing is reported.
void restart_mcp_servers(const boost::asio::any_io_executor& runtime,
                         std::shared_ptr<mcp_multi::McpManager> mcp) {
  auto path = mcp_multi::mcp_config_path();
  if (!path.ok()) return;
  core::spawn_detached(runtime,
                       [](std::shared_ptr<mcp_multi::McpManager> mcp,
                          std::string path) -> boost::asio::awaitable<void> {
                         (void)co_await mcp->stop_all();
                         (void)co_await mcp->start_all(std::move(path));
                       }(std::move(mcp), std::move(path).value()));
}

int run_desktop_app(bool automation) {
  auto slot = std::make_shared<shell::WindowSlot>();
  // One instance per user, display and data folder: a later start shows the
  // running window and ends before it starts anything of its own.
  const auto folder = platform::app_folder();
  auto instance = platform::claim_instance(folder ? folder->string() : "", [slot] {
    if (slot->window == nullptr) return;
    slot->window->show();
    slot->window->focus();
  });
  if (!instance.ok()) {
    std::cerr << "quillark: " << instance.error() << "\n";
    return 1;
  }
  if (instance.value().handed_over) return 0;
  auto events = std::make_shared<shell::PageEventSink>(slot);
  const shell::AppContext context = shell::build_app_context_on_context_thread();
  core::Runtime runtime;
  auto mcp = std::make_shared<mcp_multi::McpManager>();
  load_mcp_config(runtime, *mcp);
  shell::Services services = make_services(runtime, events, mcp, context);
  services.hide_window = [slot](bool after_blur) -> core::Status {
    platform::post_to_main([slot, after_blur] {
      if (slot->window == nullptr) return;
      if (after_blur) {
        slot->window->hide_after_blur();
      } else {
        slot->window->hide();
      }
    });
    return {};
  };
  shell::CommandTable table(runtime.executor());
  shell::register_all_commands(table, services);

  if (auto ready = platform::init_desktop(); !ready.ok()) {
    std::cerr << "quillark: " << ready.error() << " (use --ipc-stdio to run without a window)\n";
    return 1;
  }
  shell::DesktopOptions options;
  options.automation = automation;
  options.assets = shell::embedded_assets();
  options.tray_actions.restart_mcp_servers = [ex = runtime.executor(), mcp] {
    restart_mcp_servers(ex, mcp);
  };
  // "New Conversation" forgets the window's history before the page hears of it.
  options.tray_actions.clear_session = [sessions = services.sessions](const std::string& label) {
    sessions->clear(label);
  };
  return shell::run_desktop(context, table, slot, events, std::move(options));
}

}  // namespace

int main(int argc, char** argv) {
  logging::init();
  settings::set_damaged_file_log([](std::string_view line) { logging::write_line("WARN", line); });
  db::set_store_damage_log([](std::string_view line) { logging::write_line("WARN", line); });
  // Inline commands run on this thread: another program's lock on the store
  // must not freeze the window.
  db::set_outside_lock_wait(std::chrono::seconds(1));
  // A write to a pipe whose reader has gone is reported as an error, never a signal.
  platform::ignore_broken_pipes();
  platform::raise_descriptor_limit();
  platform::keep_freed_memory();

  bool ipc_stdio = false;
  bool automation = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--ipc-stdio") {
      ipc_stdio = true;
    } else if (arg == "--automation") {
      automation = true;
    } else {
      std::cerr << "quillark: unknown option " << arg << "\n";
      return 2;
    }
  }
  // Before any other thread starts: setenv is not safe beside readers.
  std::error_code ec;
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (!ec) {
    for (const auto& line : shell::load_dotenv(cwd).skipped) logging::write_line("WARN", line);
  }

  // Where the data folder is may come from the environment file.
  shell::tighten_own_files();

  if (ipc_stdio) return run_headless();
  return run_desktop_app(automation);
}
