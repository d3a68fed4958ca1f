// The desktop application: the window "main" with the page, the bridge, the
// tray and the global shortcut, over the shared command table. Runs on the
// main thread until the process ends.
#pragma once

#include <memory>
#include <span>

#include "shell/app_context.h"
#include "shell/asset_table.h"
#include "shell/bridge.h"
#include "shell/command_table.h"
#include "shell/tray_menu.h"

namespace shell {

struct DesktopOptions {
  // WebDriver sessions drive the window's web view.
  bool automation = false;
  // WebKit's GPU compositing; off by default (a small window gains nothing).
  bool hardware_acceleration = false;
  std::span<const AssetFile> assets;
  TrayActions tray_actions;
};

// Creates the window from the context, runs the setup step (show, focus,
// shortcut, tray), then the main loop. platform::init_desktop() must have
// succeeded. `slot` is the one the event sink and hide_window use.
// Returns the exit code when the loop ends.
int run_desktop(const AppContext& context, CommandTable& table, std::shared_ptr<WindowSlot> slot,
                std::shared_ptr<core::EventSink> events, DesktopOptions options);

}  // namespace shell
