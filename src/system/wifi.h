// The native get_wifi_info tool: the Wi-Fi link's type, network name,
// status, address and an internet verdict. Blocking: it runs helper programs
// one after another; call it from a thread that may block (dispatch_tool
// moves it off the async runtime's workers). Keeps no state.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "platform/net_probe.h"

namespace wifi {

struct WifiInfo {
  std::string connection_type;  // always "WiFi"
  std::string network_name;     // the name, "Not connected" or "Connected (hidden SSID)"
  std::string status;           // "Connected" or "Disconnected"
  std::string ip_address;       // the IPv4 address or "No IP address"
  std::string internet;         // one of the three verdicts
};

// Runs `program` (searched on PATH, no shell) and returns its standard
// output (invalid UTF-8 replaced, untrimmed). Errors: "Failed to run {}: {}"
// when it cannot start, "{} failed: {}" with its trimmed standard error when
// it exits with anything but 0 (a signal or the time limit counts as failed).
core::Result<std::string> run_command(const std::string& program,
                                      const std::vector<std::string>& args);

// With the platform's probe. Error: the probe's text when the wireless
// device cannot be found or read.
core::Result<WifiInfo> get_wifi_info();
core::Result<WifiInfo> get_wifi_info(platform::NetProbe& probe);

// The texts a probe's facts turn into.
std::string status_word(bool active, const std::string& ip_address);
std::string name_or_fallback(std::optional<std::string> name, const std::string& status);

// ---- parsers of the macOS tools' output (used by a macOS probe) -----------

// `networksetup -listallhardwareports`: the Wi-Fi/AirPort device, else "en0".
std::string parse_wifi_device(std::string_view hardware_ports);
struct InterfaceFacts {
  bool active = false;
  std::string ip_address;  // "No IP address" when none qualifies
};
// `ifconfig {device}`.
InterfaceFacts parse_ifconfig(std::string_view output);
// `ipconfig getsummary {device}`: the SSID or NetworkID.
std::optional<std::string> parse_ipconfig_summary(std::string_view output);
// `system_profiler SPAirPortDataType`: the current network's key.
std::optional<std::string> parse_system_profiler(std::string_view output);
// `networksetup -getairportnetwork {device}`.
std::optional<std::string> parse_airport_network(std::string_view output);

}  // namespace wifi
