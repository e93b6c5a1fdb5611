/*
 * Feeds hand-made adapter lists to the two filters that collect addresses of physical network
 * adapters, so the results do not depend on the machine. Both filters append to the caller's
 * vector.
 */
#include <gtest/gtest.h>

#include "physicaladapters.h"

namespace {

// Adapters that pass no MAC share the default one, so it would show up in the MAC list if a
// filtered adapter got through.
win::NetworkAdapter Adapter(std::string description, int type, std::vector<std::string> ipv4,
                            std::string mac = "00-11-22-33-44-55") {
  win::NetworkAdapter adapter;
  adapter.name = "if";
  adapter.description = std::move(description);
  adapter.type = type;
  adapter.hasDevice = true;
  adapter.ipv4Addresses = std::move(ipv4);
  adapter.macAddress = std::move(mac);
  return adapter;
}

} // namespace

TEST(PhysicalAdapters, OnlyVirtualAdapterAddsNothing) {
  std::vector<std::string> addresses;
  EXPECT_TRUE(GetPhysicalIpAddresses(
      addresses,
      {Adapter("VMware Virtual Ethernet Adapter", win::MIB_IF_TYPE_ETHERNET, {"192.168.56.1"})}));
  EXPECT_TRUE(addresses.empty());
  EXPECT_TRUE(GetPhysicalIpAddresses(addresses, {}));
  EXPECT_TRUE(addresses.empty());
}

TEST(PhysicalAdapters, AddressesInAdapterAndListOrder) {
  const std::vector<win::NetworkAdapter> adapters = {
      Adapter("r8169 enp3s0", win::MIB_IF_TYPE_ETHERNET, {"10.0.0.2", "0.0.0.0", "10.0.0.3"},
              "AA-00-00-00-00-01"),
      Adapter("ppp0", win::MIB_IF_TYPE_OTHER, {"10.8.0.1"}),
      Adapter("iwlwifi wlp2s0", win::IF_TYPE_IEEE80211, {"192.168.1.4"}, "AA-00-00-00-00-02"),
      Adapter("TeamViewer VPN Adapter", win::MIB_IF_TYPE_ETHERNET, {"7.1.1.1"}),
  };
  std::vector<std::string> addresses = {"kept"};
  EXPECT_TRUE(GetPhysicalIpAddresses(addresses, adapters));
  EXPECT_EQ(addresses, (std::vector<std::string>{"kept", "10.0.0.2", "10.0.0.3", "192.168.1.4"}));

  // One MAC per adapter: the first has two usable addresses but adds a single entry.
  std::vector<std::string> macs;
  EXPECT_TRUE(GetPhysicalMacAddresses(macs, adapters));
  EXPECT_EQ(macs, (std::vector<std::string>{"AA-00-00-00-00-01", "AA-00-00-00-00-02"}));
}
