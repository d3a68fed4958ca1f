#include "core/text.h"
#include "platform/process.h"
#include "system/system.h"

namespace wifi {
namespace {

// A public DNS resolver and a well-known name: the reachability probes.
constexpr const char* kProbeAddress = "1.1.1.1";
constexpr const char* kProbeDomain = "example.com";

bool contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

}  // namespace

core::Result<std::string> run_command(const std::string& program,
                                      const std::vector<std::string>& args) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = platform::run_process(argv);
  if (!r.ok()) return core::err("Failed to run " + program + ": " + r.error());
  if (r->exit_code != 0 || r->timed_out) {
    return core::err(program + " failed: " + core::trim(core::to_valid_utf8(r->err)));
  }
  return core::to_valid_utf8(r->out);
}

std::string status_word(bool active, const std::string& ip_address) {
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

std::string parse_wifi_device(std::string_view hardware_ports) {
  const auto lines = core::lines_of(hardware_ports);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!contains(lines[i], "Wi-Fi") && !contains(lines[i], "AirPort")) continue;
    std::size_t j = i + 1;
    for (; j < lines.size(); ++j) {
      if (lines[j].starts_with("Device: ")) return core::trim(lines[j].substr(8));
      if (core::is_blank(lines[j])) break;
    }
    i = j;  // the walk goes on after this block
  }
  return "en0";
}

InterfaceFacts parse_ifconfig(std::string_view output) {
  InterfaceFacts facts;
  facts.active = contains(output, "status: active");
  facts.ip_address = "No IP address";
  for (std::string_view raw : core::lines_of(output)) {
    const std::string line = core::trim(raw);
    if (!line.starts_with("inet ")) continue;
    const auto words = core::split_whitespace(std::string_view(line).substr(5));
    if (words.empty() || words.front().starts_with("127.")) continue;
    facts.ip_address = words.front();
    break;
  }
  return facts;
}

std::optional<std::string> parse_ipconfig_summary(std::string_view output) {
  for (std::string_view raw : core::lines_of(output)) {
    const std::string line = core::trim(raw);
    if (core::char_count(line) <= 5) continue;
    if (line.starts_with("SSID :")) {
      std::string name = core::trim(std::string_view(line).substr(6));
      if (!name.empty()) return name;
    } else if (core::char_count(line) > 10 && line.starts_with("NetworkID :")) {
      std::string name = core::trim(std::string_view(line).substr(11));
      if (!name.empty()) return name;
    }
  }
  return std::nullopt;
}

std::optional<std::string> parse_system_profiler(std::string_view output) {
  constexpr std::string_view kMarker = "Current Network Information:";
  const std::size_t first = output.find(kMarker);
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t from = first + kMarker.size();
  const std::size_t next = output.find(kMarker, from);
  const std::string_view section =
      output.substr(from, next == std::string_view::npos ? output.npos : next - from);
  static constexpr std::string_view kExcluded[] = {
      "PHY Mode", "Channel", "Country", "Network Type", "Security", "Signal", "Transmit", "MCS"};
  for (std::string_view raw : core::lines_of(section)) {
    const std::string line = core::trim(raw);
    if (line.empty() || !line.ends_with(':')) continue;
    if (line.find(':') != line.size() - 1) continue;  // exactly one colon, the last character
    const std::string key = core::trim(std::string_view(line).substr(0, line.size() - 1));
    if (key.empty()) continue;
    bool excluded = false;
    for (std::string_view e : kExcluded) excluded = excluded || key.starts_with(e);
    if (!excluded) return key;
  }
  return std::nullopt;
}

std::optional<std::string> parse_airport_network(std::string_view output) {
  constexpr std::string_view kPrefix = "Current Wi-Fi Network: ";
  for (std::string_view line : core::lines_of(output)) {
    if (!line.starts_with(kPrefix)) continue;
    std::string name = core::trim(line.substr(kPrefix.size()));
    if (name.empty() || contains(name, "not associated")) return std::nullopt;
    return name;
  }
  return std::nullopt;
}

}  // namespace wifi
