// The tray's icon, menu and handlers, and the window toggle shared by the
// tray click and the global shortcut. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop.h"
#include "shell/command_table.h"

namespace shell {

// 32 x 32 RGBA (rows top to bottom): a ring with a dot in its centre, opaque
// black on transparent.
std::vector<std::uint8_t> build_tray_icon();

constexpr const char* kTrayId = "quillark-tray";
// "quillARK — {shortcut} to toggle", the shortcut in the desktop's words.
std::string tray_tooltip();

// The ten entries, separators as entries with an empty id.
std::vector<platform::TrayMenuEntry> tray_menu_entries();

// What the menu needs beyond the window and the events; either may be empty
// (then that part of the entry does nothing).
struct TrayActions {
  std::function<void(const std::string& window_label)> clear_session;
  std::function<void()> restart_mcp_servers;
  std::function<void(int code)> quit;
};

// The page's requests from the menu's entries (payload null).
inline constexpr std::string_view kNewSessionEvent = "new-session";
inline constexpr std::string_view kOpenWorkflowsEvent = "open-workflows";
inline constexpr std::string_view kOpenSettingsEvent = "open-settings";

// Visible: hide. Hidden: show, then focus.
void toggle_main_window(platform::AppWindow& window);

// Acts on the entry `id`; `window` may be null (then entries that need it do
// nothing at all). Unknown ids do nothing.
void handle_tray_menu(const std::string& id, platform::AppWindow* window, core::EventSink& events,
                      const TrayActions& actions);

}  // namespace shell
