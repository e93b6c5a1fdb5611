/*
 * Builds the list of network adapters from the sysfs folder of interfaces and tells hardware
 * adapters from the rest. ListNetworkAdapters turns each interface folder into a record through
 * ReadAdapter, joins the IPv4 texts by interface name and sorts by interface index. An attribute
 * file that cannot be read gives empty text, so the record keeps its default there.
 * IsPhysicalAdapter judges a finished record alone, without reading the system again.
 */
#include <win/adapters.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <string_view>
#include <system_error>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if_arp.h>
#include <netinet/in.h>

#include <win/case_insensitive.h>

namespace win {
namespace fs = std::filesystem;

namespace {

// Words that mark a virtual, tunnel or VPN adapter in a description.
constexpr std::array<std::string_view, 19> kVirtualAdapterWords = {
    "vmnetadapter", "vmware", "virtualbox", "npcap",      "tap-windows", "loopback", "ppoe",
    "bthpan",       "tapvpn", "ndisip",     "teamviewer", "sinforvnic",  "vboxnet",  "vmnet",
    "docker",       "veth",   "virbr",      "wireguard",  "tailscale"};

// Empty when the file cannot be opened. getline drops the line end that sysfs puts after a value,
// so callers can compare the text directly.
std::string ReadFirstLine(const fs::path &file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// "00:1a:2b" becomes "00-1A-2B"; empty input stays empty.
std::string MacText(std::string_view sysfsAddress) {
  std::string mac;
  for (char c : sysfsAddress) {
    if (c == ':')
      mac.push_back('-');
    else if (c != '\n' && c != '\r')
      mac.push_back(c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  return mac;
}

NetworkAdapter ReadAdapter(const fs::path &folder) {
  NetworkAdapter adapter;
  adapter.name = folder.filename().string();
  std::error_code error;
  adapter.hasDevice = fs::exists(folder / "device", error);
  std::string driver;
  // The link target is not resolved, as its last part is enough: ".../drivers/r8169" gives
  // "r8169". Without a driver link the description is the interface name alone.
  const fs::path driverLink = fs::read_symlink(folder / "device" / "driver", error);
  if (!error)
    driver = driverLink.filename().string();
  adapter.description = driver.empty() ? adapter.name : driver + " " + adapter.name;
  // Wi-Fi interfaces normally report the Ethernet type too, so the wireless folders decide between
  // the two. Another type leaves MIB_IF_TYPE_OTHER.
  if (ReadFirstLine(folder / "type") == std::to_string(ARPHRD_ETHER)) {
    const bool wireless =
        fs::exists(folder / "wireless", error) || fs::exists(folder / "phy80211", error);
    adapter.type = wireless ? IF_TYPE_IEEE80211 : MIB_IF_TYPE_ETHERNET;
  }
  adapter.macAddress = MacText(ReadFirstLine(folder / "address"));
  return adapter;
}

int InterfaceIndex(const fs::path &folder) {
  try {
    return std::stoi(ReadFirstLine(folder / "ifindex"));
  } catch (const std::exception &) {
    // stoi throws on empty or non-numeric text. Index 0 sorts such an interface first, as the
    // kernel numbers interfaces from 1.
    return 0;
  }
}

} // namespace

Ipv4AddressMap SystemIpv4Addresses() {
  Ipv4AddressMap addresses;
  ifaddrs *list = nullptr;
  if (getifaddrs(&list) != 0)
    return addresses;
  // The list has one entry per address, so an interface with two IPv4 addresses comes up twice and
  // both texts gather under its name.
  for (const ifaddrs *entry = list; entry != nullptr; entry = entry->ifa_next) {
    // An interface without an address can have a null ifa_addr, so this test must come before the
    // family is read.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET)
      continue;
    const auto *address = reinterpret_cast<const sockaddr_in *>(entry->ifa_addr);
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof(text)) != nullptr)
      addresses[entry->ifa_name].push_back(text);
  }
  freeifaddrs(list);
  return addresses;
}

std::vector<NetworkAdapter> ListNetworkAdapters(const fs::path &sysfsNet,
                                                const Ipv4AddressMap &addresses) {
  std::vector<std::pair<int, NetworkAdapter>> found;
  std::error_code error;
  // With the error code, a folder that cannot be opened gives an empty range and so an empty list,
  // not an exception.
  for (const fs::directory_entry &entry : fs::directory_iterator(sysfsNet, error)) {
    NetworkAdapter adapter = ReadAdapter(entry.path());
    if (const auto listed = addresses.find(adapter.name); listed != addresses.end())
      adapter.ipv4Addresses = listed->second;
    found.emplace_back(InterfaceIndex(entry.path()), std::move(adapter));
  }
  // Directory order is unspecified; the name settles equal indexes, such as several unreadable
  // ones at 0.
  std::stable_sort(found.begin(), found.end(), [](const auto &a, const auto &b) {
    return a.first != b.first ? a.first < b.first : a.second.name < b.second.name;
  });
  std::vector<NetworkAdapter> adapters;
  adapters.reserve(found.size());
  for (auto &[index, adapter] : found)
    adapters.push_back(std::move(adapter));
  return adapters;
}

std::vector<NetworkAdapter> ListNetworkAdapters() {
  return ListNetworkAdapters("/sys/class/net", SystemIpv4Addresses());
}

bool IsPhysicalAdapter(const NetworkAdapter &adapter) {
  if (adapter.type != MIB_IF_TYPE_ETHERNET && adapter.type != IF_TYPE_IEEE80211)
    return false;
  if (!adapter.hasDevice)
    return false;
  // The word list is lower case and matches anywhere in the text, so both driver and interface
  // name count: "vmnet8" is caught by "vmnet".
  std::string description = adapter.description;
  std::transform(description.begin(), description.end(), description.begin(), LowerAscii);
  return std::none_of(
      kVirtualAdapterWords.begin(), kVirtualAdapterWords.end(),
      [&](std::string_view word) { return description.find(word) != std::string::npos; });
}

} // namespace win
