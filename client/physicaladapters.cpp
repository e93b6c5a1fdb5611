/*
 * Picks the physical adapters out of a list and appends their addresses to the caller's vector,
 * keeping what it already holds. The one-argument overloads fetch the list with
 * win::ListNetworkAdapters and pass it to the two-argument ones, which do the filtering on
 * whatever list they are given.
 */
#include "physicaladapters.h"

#include <new>

bool GetPhysicalIpAddresses(std::vector<std::string> &addresses,
                            const std::vector<win::NetworkAdapter> &adapters) {
  for (const win::NetworkAdapter &adapter : adapters) {
    if (!win::IsPhysicalAdapter(adapter))
      continue;
    for (const std::string &address : adapter.ipv4Addresses)
      if (address != "0.0.0.0")
        addresses.push_back(address);
  }
  return true;
}

bool GetPhysicalIpAddresses(std::vector<std::string> &addresses) {
  try {
    return GetPhysicalIpAddresses(addresses, win::ListNetworkAdapters());
  } catch (const std::bad_alloc &) {
    // Only running out of memory becomes false; other exceptions pass through.
    return false;
  }
}

bool GetPhysicalMacAddresses(std::vector<std::string> &addresses,
                             const std::vector<win::NetworkAdapter> &adapters) {
  // An adapter without a MAC text is skipped, so no empty entry is added.
  for (const win::NetworkAdapter &adapter : adapters)
    if (win::IsPhysicalAdapter(adapter) && !adapter.macAddress.empty())
      addresses.push_back(adapter.macAddress);
  return true;
}

bool GetPhysicalMacAddresses(std::vector<std::string> &addresses) {
  try {
    return GetPhysicalMacAddresses(addresses, win::ListNetworkAdapters());
  } catch (const std::bad_alloc &) {
    return false;
  }
}
