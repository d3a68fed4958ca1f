/*
 * Turns a tool's name and the settings into a decision to run, ask or refuse, and into a risk
 * word. The name is looked up once in a constant table, and from there on only its category counts
 * for the risk and for the built-in policy. An override is consulted before the table, and the
 * global default after it, for names the table does not hold. Nothing is kept between calls, so a
 * changed setting takes effect at the next one.
 */
#include "security/policy.h"

#include <array>

#include "core/text.h"

namespace security {
namespace {

// The name is a view of a string literal, so a row stays valid for the whole run.
struct Classified {
  std::string_view name;
  ToolCategory category;
};

using C = ToolCategory;
// A name listed here stops following the global default: its category picks the policy unless an
// override names it. Similar names can differ in effect: set_media_volume is Media and runs at
// once, set_volume is SystemControl and asks.
constexpr auto kClassification = std::to_array<Classified>({
    // read-only
    {"read_file", C::ReadOnly},
    {"mail_read", C::ReadOnly},
    {"notes_list", C::ReadOnly},
    {"list_tasks", C::ReadOnly},
    {"mail_search", C::ReadOnly},
    {"mail_unread", C::ReadOnly},
    {"maps_search", C::ReadOnly},
    {"search_files", C::ReadOnly},
    {"search_notes", C::ReadOnly},
    {"get_file_info", C::ReadOnly},
    {"get_clipboard", C::ReadOnly},
    {"get_wifi_info", C::ReadOnly},
    {"list_directory", C::ReadOnly},
    {"reminders_list", C::ReadOnly},
    {"list_open_tabs", C::ReadOnly},
    {"get_system_info", C::ReadOnly},
    {"maps_directions", C::ReadOnly},
    {"calendar_events", C::ReadOnly},
    {"contacts_search", C::ReadOnly},
    {"get_running_apps", C::ReadOnly},
    {"get_current_time", C::ReadOnly},
    {"get_current_date", C::ReadOnly},
    {"get_habit_streak", C::ReadOnly},
    {"get_current_track", C::ReadOnly},
    {"get_installed_apps", C::ReadOnly},
    {"get_battery_status", C::ReadOnly},
    {"get_pomodoro_stats", C::ReadOnly},
    {"get_active_tab_info", C::ReadOnly},
    {"get_app_icon_mapping", C::ReadOnly},
    // media
    {"next_track", C::Media},
    {"toggle_repeat", C::Media},
    {"previous_track", C::Media},
    {"toggle_shuffle", C::Media},
    {"search_and_play", C::Media},
    {"create_playlist", C::Media},
    {"add_to_playlist", C::Media},
    {"play_pause_media", C::Media},
    {"set_media_volume", C::Media},
    // navigation
    {"go_back", C::Navigation},
    {"open_app", C::Navigation},
    {"open_url", C::Navigation},
    {"search_web", C::Navigation},
    {"reload_tab", C::Navigation},
    {"go_forward", C::Navigation},
    {"take_screenshot", C::Navigation},
    {"show_notification", C::Navigation},
    {"capture_screenshot", C::Navigation},
    {"bookmark_current_page", C::Navigation},
    // create
    {"create_task", C::Create},
    {"delete_task", C::Create},
    {"create_note", C::Create},
    {"start_break", C::Create},
    {"track_habit", C::Create},
    {"notes_create", C::Create},
    {"complete_task", C::Create},
    {"start_pomodoro", C::Create},
    {"create_reminder", C::Create},
    {"calendar_create", C::Create},
    {"reminders_create", C::Create},
    // write
    {"write_file", C::Write},
    {"save_page_as_pdf", C::Write},
    // send
    {"mail_send", C::Send},
    {"messages_send", C::Send},
    // system control
    {"quit_app", C::SystemControl},
    {"close_tab", C::SystemControl},
    {"set_volume", C::SystemControl},
    {"focus_mode", C::SystemControl},
    {"empty_trash", C::SystemControl},
    {"lock_screen", C::SystemControl},
    {"toggle_wifi", C::SystemControl},
    {"set_clipboard", C::SystemControl},
    {"sleep_display", C::SystemControl},
    {"record_screen", C::SystemControl},
    {"restart_computer", C::SystemControl},
    {"toggle_bluetooth", C::SystemControl},
    {"toggle_dark_mode", C::SystemControl},
    {"run_shell_command", C::SystemControl},
    {"shutdown_computer", C::SystemControl},
    {"clear_browsing_data", C::SystemControl},
});

}  // namespace

// Ask is the fallback, so a misspelt setting such as "atuo" leads to a question instead of an
// unattended run.
Policy Policy::parse(std::string_view word) {
  const std::string lower = core::ascii_lower(word);
  if (lower == "auto") return Auto;
  if (lower == "deny") return Deny;
  return Ask;
}

// Linear search in table order. "Read_File" differs in case from "read_file" and so ends as
// Unknown, which hands the decision to the global default.
ToolCategory categorize(std::string_view tool) {
  for (const auto& c : kClassification) {
    if (c.name == tool) return c.category;
  }
  return ToolCategory::Unknown;
}

// With no default label, the usual compiler warning can point at a category added without a risk
// word.
std::string_view risk_word(ToolCategory category) {
  switch (category) {
    case ToolCategory::ReadOnly:
    case ToolCategory::Media:
    case ToolCategory::Navigation:
    case ToolCategory::Create:
      return "low";
    case ToolCategory::Write:
      return "medium";
    case ToolCategory::Send:
    case ToolCategory::SystemControl:
      return "high";
    case ToolCategory::Unknown:
      break;
  }
  return "unknown";
}

Policy resolve_policy(std::string_view tool, const settings::SecuritySettings& security) {
  // Later entries win, as when the map was read.
  for (auto it = security.tool_overrides.rbegin(); it != security.tool_overrides.rend(); ++it) {
    // An override with an unrecognised word still ends the search: {"read_file", "maybe"} gives
    // Ask, not the Auto of its category.
    if (it->first == tool) return Policy::parse(it->second);
  }
  // No category yields Deny; that comes only from an override or the global default.
  switch (categorize(tool)) {
    case ToolCategory::ReadOnly:
    case ToolCategory::Media:
    case ToolCategory::Navigation:
    case ToolCategory::Create:
      return Policy::Auto;
    case ToolCategory::Write:
    case ToolCategory::Send:
    case ToolCategory::SystemControl:
      return Policy::Ask;
    case ToolCategory::Unknown:
      break;
  }
  // Reached only by Unknown names: a default of "auto" does not loosen mail_send, which has
  // already returned Ask.
  return Policy::parse(security.global_default);
}

}  // namespace security
