/*
 * Feeds wifi::get_wifi_info canned probe answers and checks the text it builds from them. The fake
 * probe returns whatever its fields hold, so a test sets the fields first and then makes the call.
 * A table shows how link activity, address, name, ping and DNS combine into the result strings.
 * The second test covers failures of the device and link queries, whose error text reaches the
 * caller unchanged.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "system/system.h"

namespace {

class FakeProbe : public platform::NetProbe {
 public:
  // Device and link are Results, so a test can put an error in either one while the other keeps
  // its good default.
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
  // The device lookup still yields wlan0 here, so this error can only come from the link query.
  gone.link = core::err("Failed to read network interface wlan0: No such device");
  EXPECT_EQ(wifi::get_wifi_info(gone).error(),
            "Failed to read network interface wlan0: No such device");
}

}  // namespace
