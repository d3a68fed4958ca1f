/*
 * Builds the Wi-Fi report from what a network probe tells it. The device is looked up first and
 * its link state next; the status word and the network name are derived from those. A failure of
 * either lookup ends the call with the probe's error, while a missing name or address becomes a
 * fallback text.
 */
#include "system/system.h"

namespace wifi {
namespace {

// A public DNS resolver and a well-known name: the reachability probes.
constexpr const char* kProbeAddress = "1.1.1.1";
constexpr const char* kProbeDomain = "example.com";

}  // namespace

std::string status_word(bool active, const std::string& ip_address) {
  // Both must hold: an inactive link that still has an address counts as connected, and so does an
  // active one without.
  if (ip_address == "No IP address" && !active) return "Disconnected";
  return "Connected";
}

std::string name_or_fallback(std::optional<std::string> name, const std::string& status) {
  if (name) return *name;
  return status == "Disconnected" ? "Not connected" : "Connected (hidden SSID)";
}

core::Result<WifiInfo> get_wifi_info(platform::NetProbe& probe) {
  QK_ASSIGN_OR_RETURN(const std::string device, probe.wireless_device());
  QK_ASSIGN_OR_RETURN(const platform::LinkState link, probe.link_state(device));
  WifiInfo info;
  info.connection_type = "WiFi";
  info.ip_address = link.ipv4.value_or("No IP address");
  info.status = status_word(link.active, info.ip_address);
  info.network_name = name_or_fallback(probe.network_name(device), info.status);
  // The name lookup runs only after a failed ping, so a network that drops pings but answers DNS
  // still counts as online.
  if (probe.ping(kProbeAddress)) {
    info.internet = "✅ Internet access confirmed";
  } else if (probe.resolve(kProbeDomain)) {
    info.internet = "✅ Internet access (DNS working)";
  } else {
    info.internet = "❌ No internet connection";
  }
  return info;
}

core::Result<WifiInfo> get_wifi_info() {
  auto probe = platform::make_net_probe();
  return get_wifi_info(*probe);
}

}  // namespace wifi
