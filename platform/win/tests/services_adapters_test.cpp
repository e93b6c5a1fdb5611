/*
 * Lists network adapters from a fake sysfs tree in a temporary folder and checks which of them
 * count as physical. MakeInterface writes the files and links of one interface,
 * ListNetworkAdapters reads them back together with a map of addresses, and IsPhysicalAdapter is
 * then asked about each result. The tree has to be complete before the listing, and nothing
 * depends on the network of the machine running the tests.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "services_temp_folder.h"
#include <win/adapters.h>

using namespace win;
namespace fs = std::filesystem;

namespace {

// One interface folder in a fake /sys/class/net.
struct FakeInterface {
  std::string name;
  int index;
  int arpType;        // 1 Ethernet, 772 loopback, 65534 tunnel
  std::string driver; // empty: no hardware device (a virtual interface)
  bool wireless = false;
  std::string mac = "00:11:22:aa:bb:cc";
};

void MakeInterface(const fs::path &sysfsNet, const FakeInterface &fake) {
  const fs::path folder = sysfsNet / fake.name;
  fs::create_directories(folder);
  std::ofstream(folder / "type") << fake.arpType << "\n";
  std::ofstream(folder / "ifindex") << fake.index << "\n";
  std::ofstream(folder / "address") << fake.mac << "\n";
  if (!fake.driver.empty()) {
    // Placed beside the net folder, not in it, so that it is not taken for another interface.
    const fs::path driverFolder = sysfsNet.parent_path() / "drivers" / fake.driver;
    fs::create_directories(driverFolder);
    fs::create_directories(folder / "device");
    // The driver's name is found only as the last part of this link's target, as in the real
    // sysfs.
    fs::create_directory_symlink(driverFolder, folder / "device" / "driver");
  }
  if (fake.wireless)
    fs::create_directories(folder / "wireless");
}

} // namespace

TEST(Adapters, OnlyPhysicalEthernetAndWifiAdaptersCount) {
  ScopedTempFolder temp;
  const fs::path net = temp.path() / "net";
  // Deliberately not in index order, so the listing has to sort: lo has 1, enp3s0 has 2 and wlp2s0
  // has 3.
  const FakeInterface interfaces[] = {
      {"wlp2s0", 3, 1, "iwlwifi", true, "a0:b1:c2:d3:e4:f5"},
      {"lo", 1, 772, ""},
      {"enp3s0", 2, 1, "r8169"},
      {"docker0", 4, 1, ""},
      {"tun0", 5, 65534, ""},
      {"vmnet8", 6, 1, "VMware"}, // a device whose description names a virtual adapter
  };
  for (const FakeInterface &fake : interfaces)
    MakeInterface(net, fake);
  const Ipv4AddressMap addresses = {{"enp3s0", {"192.168.1.5", "10.0.0.7"}},
                                    {"wlp2s0", {"192.168.2.9"}},
                                    {"lo", {"127.0.0.1"}},
                                    {"docker0", {"172.17.0.1"}}};

  const std::vector<NetworkAdapter> adapters = ListNetworkAdapters(net, addresses);
  // Asserted before the list is indexed; virtual interfaces are listed too and only filtered out
  // below.
  ASSERT_EQ(adapters.size(), 6u);
  EXPECT_EQ(adapters[0].name, "lo"); // interface-index order
  EXPECT_EQ(adapters[1].name, "enp3s0");
  EXPECT_EQ(adapters[1].description, "r8169 enp3s0");
  EXPECT_EQ(adapters[1].type, MIB_IF_TYPE_ETHERNET);
  EXPECT_EQ(adapters[1].ipv4Addresses, (std::vector<std::string>{"192.168.1.5", "10.0.0.7"}));
  EXPECT_EQ(adapters[2].type, IF_TYPE_IEEE80211);
  // The address is rewritten from lower case with colons to upper case with dashes.
  EXPECT_EQ(adapters[2].macAddress, "A0-B1-C2-D3-E4-F5");

  std::vector<std::string> physical;
  for (const NetworkAdapter &adapter : adapters)
    if (IsPhysicalAdapter(adapter))
      physical.push_back(adapter.name);
  EXPECT_EQ(physical, (std::vector<std::string>{"enp3s0", "wlp2s0"}));
}

TEST(Adapters, DescriptionWordsAreMatchedWithoutCase) {
  // Everything but the description stays that of a physical adapter, so the description alone
  // decides.
  NetworkAdapter adapter{"eth0", "", MIB_IF_TYPE_ETHERNET, true, "", {}};
  const std::pair<const char *, bool> cases[] = {
      {"e1000e eth0", true},
      {"VMware Virtual Ethernet Adapter", false},
      {"TAP-Windows Adapter V9", false},
      {"Npcap Loopback Adapter", false},
      {"SinforVNIC", false},
  };
  for (const auto &[description, kept] : cases) {
    adapter.description = description;
    EXPECT_EQ(IsPhysicalAdapter(adapter), kept) << description;
  }
}

TEST(Adapters, MissingSysfsGivesNoAdapters) {
  EXPECT_TRUE(ListNetworkAdapters("/nonexistent/net", {}).empty());
}
