// The addresses of the machine's physical network adapters (Ethernet and Wi-Fi, without
// virtual and VPN adapters), sent with the tracking records.
#pragma once

#include <string>
#include <vector>

#include <win/adapters.h>

// Appends the IPv4 address texts of the physical adapters, in adapter and address order,
// leaving out "0.0.0.0"; true also when there are none.
bool GetPhysicalIpAddresses(std::vector<std::string> &addresses);
bool GetPhysicalIpAddresses(std::vector<std::string> &addresses,
                            const std::vector<win::NetworkAdapter> &adapters);

// Appends the MAC address texts ("AA-BB-CC-DD-EE-FF") of the physical adapters.
bool GetPhysicalMacAddresses(std::vector<std::string> &addresses);
bool GetPhysicalMacAddresses(std::vector<std::string> &addresses,
                             const std::vector<win::NetworkAdapter> &adapters);
