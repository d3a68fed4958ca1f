// The system facts and actions the tools and the page ask for: the native
// Wi-Fi tool (namespace wifi), applications and icons (apps), and the
// privacy permissions (permissions). Any thread; the Wi-Fi and application
// calls block on helper programs and the desktop's registries, so callers
// run them from a task or a pool that may block.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "platform/net_probe.h"

// The native get_wifi_info tool: the Wi-Fi link's type, network name,
// status, address and an internet verdict. Blocking: it runs helper programs
// one after another; call it from a thread that may block (dispatch_tool
// moves it off the async runtime's workers). Keeps no state.
namespace wifi {

struct WifiInfo {
  std::string connection_type;  // always "WiFi"
  std::string network_name;     // the name, "Not connected" or "Connected (hidden SSID)"
  std::string status;           // "Connected" or "Disconnected"
  std::string ip_address;       // the IPv4 address or "No IP address"
  std::string internet;         // one of the three verdicts
};

// With the platform's probe. Error: the probe's text when the wireless
// device cannot be found or read.
core::Result<WifiInfo> get_wifi_info();
core::Result<WifiInfo> get_wifi_info(platform::NetProbe& probe);

// The texts a probe's facts turn into.
std::string status_word(bool active, const std::string& ip_address);
std::string name_or_fallback(std::optional<std::string> name, const std::string& status);

}  // namespace wifi

// Applications and icons for the page: open an application by a loose name,
// its icon as a PNG data URL, the installed list, and this process's memory.
// Blocking; run from a task, any thread.
namespace apps {

// The application name an everyday name stands for: the name lower-cased
// (full Unicode mapping, no trimming) looked up in the alias table, else
// the name as received.
std::string map_alias(const std::string& name);

// Launches through the desktop's application registry. "✅ Opened {name}"
// with the name as received. Error: "❌ Failed to open {name}: {system text}"
// (no such application, or it could not be started).
core::Result<std::string> open_application(const std::string& app_name);

// "data:image/png;base64,…". Errors: "Application not found: {}" (also for
// a name holding "/", ".." or NUL), "Could not get icon for: {}".
core::Result<std::string> get_app_icon_path(const std::string& app_name);

// Installed application names, byte-sorted, each once. Never fails.
std::vector<std::string> get_all_applications();

struct MemoryUsage {
  std::uint64_t total_bytes = 0;
  std::uint64_t total_mb = 0;  // total_bytes >> 20
};
core::OrderedJson to_json(const MemoryUsage& m);

// Errors: "Process not found".
core::Result<MemoryUsage> get_memory_usage();

// Standard Base64 with padding.
std::string base64_encode(std::string_view bytes);

}  // namespace apps

// Privacy permissions: the state of the two gates the tools need, a prompt
// for one of them, and the settings panel that grants them. Any thread.
namespace permissions {

struct PermissionStatus {
  bool accessibility = false;
  bool screen_recording = false;
  bool automation = true;  // never probed
  // The kinds this desktop has no counterpart for, in the kinds' table order.
  std::vector<std::string> not_needed;
};
core::OrderedJson to_json(const PermissionStatus& s);

// The current state; never prompts, never fails. JSON: {"accessibility",
// "screenRecording", "automation", "notNeeded"} in this order.
PermissionStatus check_permissions();

// The settings anchor of a permission kind ("accessibility" ->
// "Privacy_Accessibility"); exact, lower-case kinds only.
core::Result<std::string> settings_anchor(const std::string& kind);

// Prompts for "screen_recording" or "accessibility" where the platform can;
// nothing for other kinds. The state read afterwards.
PermissionStatus request_permission(const std::string& kind);
// Opens the desktop's settings for `kind` without waiting. Errors: "unknown
// permission kind: {}"; "failed to open system settings: {}" (this desktop's
// words) when the program cannot be started; when no settings program is
// installed, a sentence saying which settings to open by hand.
core::Status open_permission_settings(const std::string& kind);

}  // namespace permissions
