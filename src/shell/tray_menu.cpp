/*
 * Draws the tray icon pixel by pixel, supplies the tooltip and menu, and carries out the chosen
 * entry. The ids in tray_menu_entries are the strings handle_tray_menu compares, so a new entry
 * needs a change in both. Window work is done here directly, the page is told through events, and
 * the rest goes through the optional callbacks in TrayActions.
 */
#include "shell/tray_menu.h"

#include <cmath>

#include "platform/words.h"

namespace shell {

std::vector<std::uint8_t> build_tray_icon() {
  // No panel here tints the icon for us: the mark is drawn two-tone, a white
  // core inside a black edge, so it reads on dark and on light panels alike.
  constexpr int kEdge = 32;
  // The ring covers distances 10.4 to 13.92 from the centre and the dot 0 to 4.16, so no pixel
  // belongs to both. With this edge the ring is white from 11.4 to 12.92 and the dot up to 3.16.
  constexpr float kEdgeWidth = 1.0f;
  std::vector<std::uint8_t> rgba(kEdge * kEdge * 4, 0);
  for (int r = 0; r < kEdge; ++r) {
    for (int c = 0; c < kEdge; ++c) {
      // The added half measures from the pixel's middle. Row 15, column 28 gives dx 12.5 and dy
      // -0.5, so d is about 12.51, 0.35 off the ring's middle line: white. Column 29 is 1.35 off:
      // black.
      const float dx = static_cast<float>(c) + 0.5f - 16.0f;
      const float dy = static_cast<float>(r) + 0.5f - 16.0f;
      const float d = std::sqrt(dx * dx + dy * dy);
      const float from_ring = std::fabs(d - 12.16f);
      const bool ring = from_ring <= 1.76f;
      const bool dot = d <= 4.16f;
      if (!ring && !dot) continue;
      const bool core = ring ? from_ring <= 1.76f - kEdgeWidth : d <= 4.16f - kEdgeWidth;
      std::uint8_t* px = &rgba[(r * kEdge + c) * 4];
      const std::uint8_t tone = core ? 255 : 0;
      px[0] = px[1] = px[2] = tone;
      px[3] = 255;
    }
  }
  return rgba;
}

std::string tray_tooltip() {
  return "quillARK — " + std::string(platform::words().toggle_shortcut) + " to toggle";
}

std::vector<platform::TrayMenuEntry> tray_menu_entries() {
  return {
      {"show", "Show quillARK  (" + std::string(platform::words().toggle_shortcut) + ")"},
      {"hide", "Hide quillARK"},
      {"", ""},
      {"new_session", "New Conversation"},
      {"workflows", "Workflows"},
      {"restart_mcp", "Restart MCP Servers"},
      {"", ""},
      {"settings", "Settings…"},
      {"", ""},
      {"quit", "Quit quillARK"},
  };
}

void toggle_main_window(platform::AppWindow& window) {
  if (window.is_visible()) {
    window.hide();
  } else {
    window.show();
    window.focus();
  }
}

void handle_tray_menu(const std::string& id, platform::AppWindow* window, core::EventSink& events,
                      const TrayActions& actions) {
  if (id == "quit") {
    if (actions.quit) actions.quit(0);
    return;
  }
  if (id == "restart_mcp") {
    if (actions.restart_mcp_servers) actions.restart_mcp_servers();
    return;
  }
  // Quit and restart are handled above this check and so work without a window. Without one,
  // "new_session" stops here too, before the session is cleared.
  if (window == nullptr) return;
  const auto show_and_focus = [window] {
    window->show();
    window->focus();
  };
  if (id == "show") {
    show_and_focus();
  } else if (id == "hide") {
    window->hide();
  } else if (id == "new_session") {
    if (actions.clear_session) actions.clear_session("main");
    events.emit(kNewSessionEvent, nullptr);
    show_and_focus();
  } else if (id == "workflows") {
    show_and_focus();
    events.emit(kOpenWorkflowsEvent, nullptr);
  } else if (id == "settings") {
    show_and_focus();
    events.emit(kOpenSettingsEvent, nullptr);
  }
}

}  // namespace shell
