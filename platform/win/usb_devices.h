// USB devices as sysfs shows them under bus/usb/devices: ids, strings, class codes and each
// interface's class and bound driver. The sysfs root can be replaced, so that tests build
// fake devices.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace win {

struct UsbInterface {
  int interfaceClass = 0;
  std::string driver; // the bound kernel driver, empty when none
};

struct UsbDevice {
  std::string name; // the sysfs name, e.g. "1-1.2"
  int busNumber = 0;
  int deviceNumber = 0;
  unsigned vendorId = 0;
  unsigned productId = 0;
  int deviceClass = 0;
  std::string manufacturer;
  std::string product;
  std::vector<UsbInterface> interfaces;
};

// USB class codes.
inline constexpr int kUsbClassImage = 0x06;

// The sysfs root in use: "/sys" unless a ScopedSysfsRoot replaces it.
std::filesystem::path SysfsRoot();

class ScopedSysfsRoot {
public:
  explicit ScopedSysfsRoot(std::filesystem::path root);
  ~ScopedSysfsRoot();
  ScopedSysfsRoot(const ScopedSysfsRoot &) = delete;
  ScopedSysfsRoot &operator=(const ScopedSysfsRoot &) = delete;

private:
  std::filesystem::path m_previous;
};

// The folder that lists the USB devices and their interfaces.
std::filesystem::path UsbDevicesFolder();

// The present USB devices (root hubs included), by sysfs name; empty when the folder is
// missing.
std::vector<UsbDevice> ListUsbDevices();

// Whether the device or one of its interfaces is of the class.
bool HasUsbClass(const UsbDevice &device, int usbClass);

} // namespace win
