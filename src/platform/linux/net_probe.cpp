/*
 * Answers questions about the network from three sources: /sys/class/net for wireless devices,
 * getifaddrs for link state and addresses, and the programs iw, ping and getent for the rest. The
 * helpers run under a shared time limit, and a failed or late one reads as "no" or as no name,
 * without a reason. The device methods return errors with a text instead.
 */
#include "platform/net_probe.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "core/sys_error.h"
#include "platform/process.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Helper programs get a hard limit so a hung one cannot hold the call.
constexpr std::chrono::seconds kHelperTimeout{5};

// A timeout is checked apart from the exit code, so a helper that was cut off never counts as
// success.
bool run_ok(const std::vector<std::string>& argv) {
  RunOptions options;
  options.timeout = kHelperTimeout;
  options.max_output = 64 * 1024;
  auto r = run_process(argv, options);
  return r.ok() && !r->timed_out && r->exit_code == 0;
}

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

class LinuxNetProbe : public NetProbe {
 public:
  core::Result<std::string> wireless_device() override {
    std::vector<std::string> found;
    std::error_code ec;
    // If the folder cannot be read, or reading breaks off, the loop ends and whatever was found so
    // far is used.
    for (fs::directory_iterator it("/sys/class/net", ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code e2;
      // `e2` is separate from `ec` so that a failed look at one device does not end the scan.
      if (fs::exists(it->path() / "wireless", e2) || fs::exists(it->path() / "phy80211", e2)) {
        found.push_back(it->path().filename().string());
      }
    }
    if (found.empty()) return core::err("No wireless network device found");
    // Directory order is not fixed; sorting makes the choice repeatable. It compares text, so
    // wlan10 comes before wlan2.
    std::sort(found.begin(), found.end());
    return found.front();
  }

  core::Result<LinkState> link_state(const std::string& device) override {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
      return core::err("Failed to read network interface " + device + ": " +
                       core::system_error_text(errno));
    }
    std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> owner(list, ::freeifaddrs);
    bool seen = false;
    LinkState state;
    // getifaddrs lists a device once per address, so the state is gathered over all entries of
    // that name. A device without IPv4 still counts as seen, with `ipv4` left empty.
    for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
      if (a->ifa_name == nullptr || device != a->ifa_name) continue;
      seen = true;
      if ((a->ifa_flags & IFF_UP) && (a->ifa_flags & IFF_RUNNING)) state.active = true;
      if (state.ipv4 || a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
      char text[INET_ADDRSTRLEN] = {};
      const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
      if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) == nullptr) continue;
      std::string address(text);
      // The first address outside 127.x is kept; a loopback one is passed over and the search goes
      // on.
      if (!address.starts_with("127.")) state.ipv4 = std::move(address);
    }
    if (!seen) {
      return core::err("Failed to read network interface " + device + ": " +
                       core::system_error_text(ENODEV));
    }
    return state;
  }

  std::optional<std::string> network_name(const std::string& device) override {
    RunOptions options;
    options.timeout = kHelperTimeout;
    options.max_output = 64 * 1024;
    auto r = run_process({"iw", "dev", device, "link"}, options);
    if (!r.ok() || r->timed_out || r->exit_code != 0) return std::nullopt;
    return parse_iw_link(r->out);
  }

  bool ping(const std::string& address) override {
    // One request with a two-second wait for the reply, well inside kHelperTimeout.
    return run_ok({"ping", "-c", "1", "-W", "2", address});
  }

  // getent follows the system's name lookup order, so a name in /etc/hosts can resolve without
  // DNS.
  bool resolve(const std::string& domain) override { return run_ok({"getent", "hosts", domain}); }
};

}  // namespace

std::unique_ptr<NetProbe> make_net_probe() { return std::make_unique<LinuxNetProbe>(); }

std::optional<std::string> parse_iw_link(std::string_view output) {
  std::size_t start = 0;
  while (start <= output.size()) {
    std::size_t nl = output.find('\n', start);
    if (nl == std::string_view::npos) nl = output.size();
    const std::string_view line = trim_ascii(output.substr(start, nl - start));
    // "\tSSID: home" is trimmed to "SSID: home", and what follows the five characters of the
    // prefix is trimmed to "home". The match is at the line's start, so "BSSID:" does not pass.
    if (line.starts_with("SSID:")) {
      const std::string_view name = trim_ascii(line.substr(5));
      if (!name.empty()) return std::string(name);
    }
    // A last line without a newline has `nl` at the size, so `start` goes one past it and the loop
    // ends.
    start = nl + 1;
  }
  return std::nullopt;
}

}  // namespace platform
