// Fake USB devices under a sysfs root, laid out as the kernel shows them (a device folder
// with its ids and strings, one folder per interface with its class and driver link).
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace win::testing {

// What AddFakeUsbDevice writes for one device. The name is its folder under bus/usb/devices and
// the prefix of its interface folders; an empty manufacturer, product or driver leaves its file or
// link out.
struct FakeUsbDevice {
  std::string name = "1-1";
  int busNumber = 1;
  int deviceNumber = 2;
  unsigned vendorId = 0;
  unsigned productId = 0;
  int deviceClass = 0;
  std::string manufacturer;
  std::string product;
  std::vector<int> interfaceClasses; // one interface each
  std::string interfaceDriver;       // bound to every interface when not empty
};

// Adding the same name again overwrites the files, but a driver link that is already there makes
// the symlink call throw.
inline void AddFakeUsbDevice(const std::filesystem::path &root, const FakeUsbDevice &device) {
  const auto devices = root / "bus" / "usb" / "devices";
  const auto folder = devices / device.name;
  std::filesystem::create_directories(folder);
  auto write = [](const std::filesystem::path &file, const std::string &text) {
    std::ofstream(file) << text << "\n";
  };
  // The width is a minimum, padded with zeros: 0x46d with 4 digits gives "046d".
  auto hex = [](unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*x", digits, value);
    return std::string(text);
  };
  write(folder / "busnum", std::to_string(device.busNumber));
  write(folder / "devnum", std::to_string(device.deviceNumber));
  write(folder / "idVendor", hex(device.vendorId, 4));
  write(folder / "idProduct", hex(device.productId, 4));
  write(folder / "bDeviceClass", hex(static_cast<unsigned>(device.deviceClass), 2));
  if (!device.manufacturer.empty())
    write(folder / "manufacturer", device.manufacturer);
  if (!device.product.empty())
    write(folder / "product", device.product);
  for (std::size_t i = 0; i < device.interfaceClasses.size(); ++i) {
    // Interfaces are siblings of the device folder, numbered from 0: "1-1:1.0", "1-1:1.1".
    const auto usbInterface = devices / (device.name + ":1." + std::to_string(i));
    std::filesystem::create_directories(usbInterface);
    write(usbInterface / "bInterfaceClass",
          hex(static_cast<unsigned>(device.interfaceClasses[i]), 2));
    // Relative to the interface folder, the link leads to bus/usb/drivers; the target is not
    // created here, so the link may dangle.
    if (!device.interfaceDriver.empty())
      std::filesystem::create_directory_symlink(
          std::filesystem::path("../../drivers") / device.interfaceDriver, usbInterface / "driver");
  }
}

inline void RemoveFakeUsbDevice(const std::filesystem::path &root, const std::string &name) {
  const auto devices = root / "bus" / "usb" / "devices";
  std::error_code error;
  // A missing devices folder sets error and gives an empty range.
  for (const auto &entry : std::filesystem::directory_iterator(devices, error)) {
    const std::string entryName = entry.path().filename().string();
    // The colon keeps "1-1" from also removing "1-10" or "1-1.2".
    if (entryName == name || entryName.starts_with(name + ":"))
      std::filesystem::remove_all(entry.path(), error);
  }
}

} // namespace win::testing
