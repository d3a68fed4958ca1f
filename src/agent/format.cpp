/*
 * Turns raw tool output into the Markdown text the model reads, using plain, case-sensitive
 * substring searches. format_tool_response chooses by tool name: short answers are built there,
 * while Wi-Fi, system, running-app and battery output goes to a card helper that picks out its
 * fields. A field that is not found gets a fallback text or the raw output, not an error.
 * content_texts and summarize_args work on JSON apart from the cards. No state is kept between
 * calls.
 */
#include "agent/internal/format.h"

#include <cstddef>
#include <optional>

#include "core/text.h"

namespace agent::internal {
namespace {

bool contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

// After each replacement the search goes on behind the inserted text, so a `to` that contains
// `from` is not replaced again. `from` must not be empty: an empty text matches at every position
// and the loop would not end.
std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  for (std::size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos)) {
    s.replace(pos, from.size(), to);
    pos += to.size();
  }
  return s;
}

// The trimmed rest of the first line starting with `prefix`.
std::optional<std::string> line_value(std::string_view output, std::string_view prefix) {
  for (std::string_view line : core::lines_of(output)) {
    if (line.starts_with(prefix)) return core::trim(line.substr(prefix.size()));
  }
  return std::nullopt;
}

std::string wifi_card(std::string_view output) {
  auto name = line_value(output, "Network Name:");
  // The network name decides whether the card is built at all. Without it the raw output is shown
  // whole, while a missing status or address only reads "Unknown".
  if (!name) return "**WiFi Status**\n\n" + std::string(output);
  const std::string status = line_value(output, "Status:").value_or("Unknown");
  const std::string ip = line_value(output, "IP Address:").value_or("Unknown");
  return "**WiFi Status**\n\n**" + *name + "**\n\nStatus: " + status + "\nIP: " + ip;
}

std::string system_info_card(std::string_view output) {
  const std::size_t mac = output.find("macOS");
  if (mac == std::string_view::npos) return "**System Information**\n\n" + std::string(output);
  std::string system = "macOS";
  // The system line runs from "macOS" to the line's end, so "macOS 14.1\n" gives "macOS 14.1".
  // With no newline after it the bare "macOS" stays; the model below follows the same rule and
  // stays "Mac".
  if (const std::size_t nl = output.find('\n', mac); nl != std::string_view::npos) {
    system = std::string(output.substr(mac, nl - mac));
  }
  std::string model = "Mac";
  if (const std::size_t m = output.find("Model:"); m != std::string_view::npos) {
    // 6 is the length of "Model:", so the value starts right behind the colon.
    const std::size_t from = m + 6;
    if (const std::size_t nl = output.find('\n', from); nl != std::string_view::npos) {
      model = core::trim(output.substr(from, nl - from));
    }
  }
  return "**System Information**\n\n" + system + "\n" + model;
}

std::string running_apps_card(std::string_view output) {
  std::vector<std::string_view> apps;
  for (std::string_view line : core::lines_of(output)) {
    if (line.empty() || contains(line, "Running applications")) continue;
    apps.push_back(line);
  }
  if (apps.empty()) return "**Running Applications**\n\nNo applications currently running";
  std::string list;
  // At most 8 names are listed, but the total counts them all: 11 apps give 8 bullets, "Total: 11
  // apps" and "+3 more running".
  for (std::size_t i = 0; i < apps.size() && i < 8; ++i) {
    if (i > 0) list += "\n";
    list += "• ";
    list += apps[i];
  }
  std::string more;
  if (apps.size() > 8) more = "\n\n+" + std::to_string(apps.size() - 8) + " more running";
  return "**Running Applications**\n\n" + list + "\n\nTotal: " + std::to_string(apps.size()) +
         " apps" + more;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Finds the first '%' with a usable number before it by walking back over the digits. "4500% 120%
// 087%" gives "87": the first has too many digits, the second is above 100, the third loses its
// leading zero. The search starts at 1 because a '%' at 0 has no digit before it.
std::string battery_percentage(std::string_view output) {
  for (std::size_t pct = output.find('%', 1); pct != std::string_view::npos;
       pct = output.find('%', pct + 1)) {
    std::size_t start = pct;
    while (start > 0 && is_digit(output[start - 1])) --start;
    if (start == pct) continue;
    std::string_view digits = output.substr(start, pct - start);
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    // Keeps std::stoi within range, since it throws on a number too large for int. Leading zeros
    // are already gone, so they do not count here.
    if (digits.size() > 3) continue;
    const int value = std::stoi(std::string(digits));
    if (value <= 100) return std::to_string(value);
  }
  return "Unknown";
}

std::string battery_card(std::string_view output) {
  const std::string pct = battery_percentage(output);
  if (!contains(output, "AC Power")) {
    return "**Battery Status**\n\n**" + pct + "%** - On battery power";
  }
  std::string state = "Plugged in";
  // Must be tested before "charging", which is also found inside "not charging".
  if (contains(output, "not charging")) {
    state = "Plugged in (not charging)";
  } else if (contains(output, "charging")) {
    state = "Charging";
  }
  return "**Battery Status**\n\n**" + pct + "%** - " + state + "\n\nConnected to power";
}

}  // namespace

std::string format_tool_response(std::string_view tool, std::string_view output) {
  const std::string out(output);
  if (tool == "open_app") {
    if (contains(output, "SUCCESS") || contains(output, "activated")) {
      return "**App Opened**\n\nApplication launched successfully";
    }
    if (contains(output, "NOT_FOUND")) {
      // Only the marker with its colon is removed; the rest of the message stays for the model.
      return "**App Not Found**\n\n" + replace_all(out, "NOT_FOUND:", "");
    }
    return "**App Launch**\n\n" + out;
  }
  if (tool == "quit_app") return "**App Closed**\n\nApplication quit successfully";
  if (tool == "set_volume") {
    if (const std::size_t v = output.find("Volume:"); v != std::string_view::npos) {
      // 7 is the length of "Volume:". For "Volume: 45%" the text between the colon and the '%' is
      // " 45", trimmed to "45". Without a '%' after it the general text below is returned.
      const std::size_t from = v + 7;
      if (const std::size_t pct = output.find('%', from); pct != std::string_view::npos) {
        return "**Volume Set**\n\nVolume: **" + core::trim(output.substr(from, pct - from)) + "%**";
      }
    }
    return "**Volume Updated**\n\nVolume level changed";
  }
  if (tool == "focus_mode") {
    if (contains(output, "enabled") || contains(output, "true")) {
      return "**Focus Mode**\n\n**Do Not Disturb enabled**\n\nNotifications silenced";
    }
    return "**Focus Mode**\n\n**Do Not Disturb disabled**\n\nNotifications active";
  }
  if (tool == "get_wifi_info") return wifi_card(output);
  if (tool == "get_system_info") return system_info_card(output);
  if (tool == "take_screenshot") {
    if (contains(output, "screenshot")) {
      return "**Screenshot Taken**\n\nScreenshot saved successfully to Desktop";
    }
    return "**Screenshot**\n\n" + out;
  }
  if (tool == "get_running_apps") return running_apps_card(output);
  if (tool == "show_notification") return "**Notification Sent**\n\nNotification displayed";
  if (tool == "get_battery_status") return battery_card(output);
  // Any other tool gets its own name as the title: "list_files" becomes "LIST FILES", followed by
  // the output unchanged.
  const std::string title = core::to_upper(replace_all(std::string(tool), "_", " "));
  return "**" + title + "**\n\n" + out;
}

std::vector<std::string> content_texts(const core::Json& content) {
  std::vector<std::string> out;
  if (!content.is_array()) return out;
  for (const auto& item : content) {
    if (!item.is_object()) continue;
    auto it = item.find("text");
    if (it != item.end() && it->is_string()) out.push_back(it->get<std::string>());
  }
  return out;
}

// The cut is made on the finished text, so a long summary may no longer parse as JSON.
std::string summarize_args(const core::Json& args) {
  return core::cut(core::dump_compact(args), 200);
}

}  // namespace agent::internal
