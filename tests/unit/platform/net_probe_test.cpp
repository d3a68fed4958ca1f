/*
 * Checks that the network name is picked out of `iw` link text, and that the real probe gives
 * usable answers on whatever machine runs the test.
 */
#include "platform/net_probe.h"

#include <gtest/gtest.h>

namespace {

TEST(IwLink, Ssid) {
  using O = std::optional<std::string>;
  // The name ends at the line feed or the end of the text and loses its trailing blank; an empty
  // one counts as none.
  struct Case {
    const char* name;
    const char* text;
    O want;
  } cases[] = {
      {"connected", "Connected to 11:22:33:44:55:66 (on wlan0)\n\tSSID: Home Net \n\tfreq: 5180\n",
       "Home Net"},
      {"not connected", "Not connected.\n", std::nullopt},
      {"empty ssid", "Connected to x\n\tSSID: \n", std::nullopt},
      {"no final feed", "\tSSID: Cafe", "Cafe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::parse_iw_link(c.text), c.want);
  }
}

TEST(NetProbe, LinuxProbeAnswersWithoutCrashing) {
  auto probe = platform::make_net_probe();
  auto dev = probe->wireless_device();
  // A machine with a wireless device passes too; only the failure text is fixed.
  if (!dev.ok()) {
    EXPECT_EQ(dev.error(), "No wireless network device found");
  }
  auto lo = probe->link_state("lo");
  ASSERT_TRUE(lo.ok());
  EXPECT_FALSE(lo->ipv4.has_value());  // loopback addresses never count
  auto none = probe->link_state("no-such-if0");
  ASSERT_FALSE(none.ok());
  EXPECT_TRUE(none.error().starts_with("Failed to read network interface no-such-if0: "));
}

}  // namespace
