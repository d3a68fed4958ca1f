// Facts about the machine's wireless link, for the native Wi-Fi tool.
// Blocking (each probe may run a short helper program or wait on the
// network): call from a thread that may block, never the main thread or an
// async runtime worker. Any such thread; no state is kept.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace platform {

struct LinkState {
  bool active = false;              // the link is up and running
  std::optional<std::string> ipv4;  // the first non-loopback IPv4 address
};

class NetProbe {
 public:
  virtual ~NetProbe() = default;
  // The wireless network device's name. Error: "No wireless network device found".
  virtual core::Result<std::string> wireless_device() = 0;
  // Error: "Failed to read network interface {}: {}" when it cannot be read.
  virtual core::Result<LinkState> link_state(const std::string& device) = 0;
  // The joined network's name, when one is known.
  virtual std::optional<std::string> network_name(const std::string& device) = 0;
  // One echo request with a two-second limit; true on a reply.
  virtual bool ping(const std::string& address) = 0;
  // True when the name resolves.
  virtual bool resolve(const std::string& domain) = 0;
};

// The platform's probe (Linux: /sys/class/net, getifaddrs, iw, ping, getent).
std::unique_ptr<NetProbe> make_net_probe();

// The SSID in the output of `iw dev {device} link`, when it names one.
std::optional<std::string> parse_iw_link(std::string_view output);

}  // namespace platform
