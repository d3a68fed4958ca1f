#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "system/system.h"

namespace {

TEST(WifiParsers, HardwarePorts) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  } cases[] = {
      {"wifi block", "Hardware Port: Ethernet\nDevice: en1\n\nHardware Port: Wi-Fi\nDevice: en0 \n",
       "en0"},
      {"airport block", "Hardware Port: AirPort\r\nDevice: en2\r\n", "en2"},
      {"no device before blank, later block",
       "Hardware Port: Wi-Fi\nEthernet Address: x\n\nHardware Port: Ethernet\nDevice: en5\n\n"
       "Hardware Port: AirPort\nDevice: en7\n",
       "en7"},
      {"no device anywhere", "Hardware Port: Wi-Fi\nEthernet Address: x\n\n", "en0"},
      {"indented device ignored", "Hardware Port: Wi-Fi\n  Device: en3\n", "en0"},
      {"empty", "", "en0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(wifi::parse_wifi_device(c.text), c.want);
  }
}

TEST(WifiParsers, Ifconfig) {
  struct Case {
    const char* name;
    std::string text;
    bool active;
    std::string ip;
  } cases[] = {
      {"active with address",
       "en0: flags=8863<UP>\n\tinet6 fe80::1 prefixlen 64\n\tinet 192.168.1.20 netmask 0xffffff00\n"
       "\tstatus: active\n",
       true, "192.168.1.20"},
      {"loopback only", "\tinet 127.0.0.1 netmask 0xff000000\n", false, "No IP address"},
      {"loopback then real", "\tinet 127.0.0.1 netmask x\n\tinet 10.1.2.3 netmask y\n", false,
       "10.1.2.3"},
      {"active without inet", "\tstatus: active\n\tinet \n", true, "No IP address"},
      {"inactive", "\tstatus: inactive\n", false, "No IP address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto f = wifi::parse_ifconfig(c.text);
    EXPECT_EQ(f.active, c.active);
    EXPECT_EQ(f.ip_address, c.ip);
  }
}

TEST(WifiParsers, NameSources) {
  using O = std::optional<std::string>;
  struct Case {
    const char* name;
    O (*parse)(std::string_view);
    std::string text;
    O want;
  } cases[] = {
      {"ipconfig ssid", wifi::parse_ipconfig_summary, "<dictionary> {\n  SSID : HomeNet \n}",
       "HomeNet"},
      {"ipconfig empty ssid then networkid", wifi::parse_ipconfig_summary,
       "  SSID :\n  NetworkID : Office\n", "Office"},
      {"ipconfig none", wifi::parse_ipconfig_summary, "  BSSID : aa\n", std::nullopt},
      {"profiler key", wifi::parse_system_profiler,
       "Wi-Fi:\n  Current Network Information:\n    PHY Mode:\n    Channel: 36\n    a:b:\n"
       "    Cafe Wi-Fi:\n      PHY Mode: 802.11ac\n  Other Local Wi-Fi Networks:\n",
       "Cafe Wi-Fi"},
      {"profiler stops at next marker", wifi::parse_system_profiler,
       "Current Network Information:\n  Security:\nCurrent Network Information:\n  Later:\n",
       std::nullopt},
      {"profiler no marker", wifi::parse_system_profiler, "Name:\n", std::nullopt},
      {"airport", wifi::parse_airport_network, "Current Wi-Fi Network: Home 5G\n", "Home 5G"},
      {"airport not associated", wifi::parse_airport_network,
       "Current Wi-Fi Network: You are not associated with an AirPort network.\n", std::nullopt},
      {"airport empty", wifi::parse_airport_network, "Current Wi-Fi Network:  \n", std::nullopt},
      {"airport no prefix", wifi::parse_airport_network, "  Current Wi-Fi Network: X\n",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.parse(c.text), c.want);
  }
}

class FakeProbe : public platform::NetProbe {
 public:
  core::Result<std::string> device = std::string("wlan0");
  core::Result<platform::LinkState> link = platform::LinkState{};
  std::optional<std::string> name;
  bool ping_ok = false;
  bool dns_ok = false;

  core::Result<std::string> wireless_device() override { return device; }
  core::Result<platform::LinkState> link_state(const std::string&) override { return link; }
  std::optional<std::string> network_name(const std::string&) override { return name; }
  bool ping(const std::string&) override { return ping_ok; }
  bool resolve(const std::string&) override { return dns_ok; }
};

TEST(WifiInfo, FromProbeFacts) {
  struct Case {
    const char* name;
    bool active;
    std::optional<std::string> ip;
    std::optional<std::string> ssid;
    bool ping, dns;
    wifi::WifiInfo want;
  } cases[] = {
      {"connected",
       true,
       "10.0.0.5",
       "Home",
       true,
       false,
       {"WiFi", "Home", "Connected", "10.0.0.5", "✅ Internet access confirmed"}},
      {"hidden",
       true,
       std::nullopt,
       std::nullopt,
       false,
       true,
       {"WiFi", "Connected (hidden SSID)", "Connected", "No IP address",
        "✅ Internet access (DNS working)"}},
      {"down",
       false,
       std::nullopt,
       std::nullopt,
       false,
       false,
       {"WiFi", "Not connected", "Disconnected", "No IP address", "❌ No internet connection"}},
      {"address on inactive link",
       false,
       "10.0.0.9",
       std::nullopt,
       false,
       false,
       {"WiFi", "Connected (hidden SSID)", "Connected", "10.0.0.9", "❌ No internet connection"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeProbe probe;
    probe.link = platform::LinkState{c.active, c.ip};
    probe.name = c.ssid;
    probe.ping_ok = c.ping;
    probe.dns_ok = c.dns;
    auto info = wifi::get_wifi_info(probe);
    ASSERT_TRUE(info.ok());
    EXPECT_EQ(info->connection_type, c.want.connection_type);
    EXPECT_EQ(info->network_name, c.want.network_name);
    EXPECT_EQ(info->status, c.want.status);
    EXPECT_EQ(info->ip_address, c.want.ip_address);
    EXPECT_EQ(info->internet, c.want.internet);
  }
}

TEST(WifiInfo, DeviceErrorsFailTheCall) {
  FakeProbe probe;
  probe.device = core::err("No wireless network device found");
  EXPECT_EQ(wifi::get_wifi_info(probe).error(), "No wireless network device found");
  FakeProbe gone;
  gone.link = core::err("Failed to read network interface wlan0: No such device");
  EXPECT_EQ(wifi::get_wifi_info(gone).error(),
            "Failed to read network interface wlan0: No such device");
}

TEST(WifiRunCommand, Errors) {
  auto ok = wifi::run_command("printf", {"a\\n\\xff"});
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, "a\n\xEF\xBF\xBD");
  auto failed = wifi::run_command("sh", {"-c", "echo ' oops ' >&2; exit 3"});
  EXPECT_EQ(failed.error(), "sh failed: oops");
  auto signalled = wifi::run_command("sh", {"-c", "kill -9 $$"});
  EXPECT_TRUE(signalled.error().starts_with("sh failed")) << signalled.error();
  auto missing = wifi::run_command("no-such-program-here", {});
  EXPECT_TRUE(missing.error().starts_with("Failed to run no-such-program-here: "))
      << missing.error();
}

}  // namespace
