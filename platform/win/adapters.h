// Network adapters as the adapter table of the system reports them, read on Linux from
// sysfs (/sys/class/net: interface type, hardware device, driver, MAC address) and from
// getifaddrs (IPv4 addresses). Both sources can be replaced, so tests build fake
// adapters.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace win {

inline constexpr int MIB_IF_TYPE_OTHER = 1;
inline constexpr int MIB_IF_TYPE_ETHERNET = 6;
inline constexpr int IF_TYPE_IEEE80211 = 71;

struct NetworkAdapter {
  std::string name;        // interface name, e.g. "enp3s0"
  std::string description; // driver and interface name, e.g. "r8169 enp3s0"
  int type = MIB_IF_TYPE_OTHER;
  bool hasDevice = false; // a hardware device stands behind it (virtual ones have none)
  std::string macAddress; // "AA-BB-CC-DD-EE-FF", empty when unknown
  std::vector<std::string> ipv4Addresses; // in the system's order
};

// Interface name -> its IPv4 address texts, in the system's order.
using Ipv4AddressMap = std::map<std::string, std::vector<std::string>>;

Ipv4AddressMap SystemIpv4Addresses();

// The adapters found under the sysfs folder of network interfaces, in interface-index
// order, with their addresses from the map.
std::vector<NetworkAdapter> ListNetworkAdapters(const std::filesystem::path &sysfsNet,
                                                const Ipv4AddressMap &addresses);
// The system's adapters.
std::vector<NetworkAdapter> ListNetworkAdapters();

// An Ethernet or Wi-Fi adapter with a hardware device whose description (compared in
// lower case) names no virtual or VPN adapter.
bool IsPhysicalAdapter(const NetworkAdapter &adapter);

} // namespace win
