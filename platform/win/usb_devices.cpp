/*
 * Builds a list of USB devices from the small text files under a sysfs root. ListUsbDevices walks
 * the devices folder and reads each device's attributes, and ReadInterfaces walks the same folder
 * again for the entries that belong to that device. An attribute that is missing or cannot be read
 * becomes an empty string or 0, not an error. The root can be replaced for a time, and access to
 * it goes through one mutex.
 */
#include <win/usb_devices.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <system_error>
#include <utility>

namespace win {

namespace {

std::mutex &RootMutex() {
  static std::mutex mutex;
  return mutex;
}

// Returns a reference to the shared path, so callers hold RootMutex for as long as they use it.
std::filesystem::path &RootSlot() {
  static std::filesystem::path root = "/sys";
  return root;
}

std::string ReadLine(const std::filesystem::path &file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  // getline has already dropped the newline; this removes carriage returns and padding blanks at
  // the end.
  while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
    line.pop_back();
  return line;
}

unsigned ReadNumber(const std::filesystem::path &file, int base) {
  const std::string text = ReadLine(file);
  // stoul throws on text without a number or with one out of range, and both then count as 0, like
  // an empty file. In base 16, "1d6b" gives 7531.
  try {
    return text.empty() ? 0 : static_cast<unsigned>(std::stoul(text, nullptr, base));
  } catch (const std::exception &) {
    return 0;
  }
}

// Interfaces are named "<device>:<configuration>.<interface>".
std::vector<UsbInterface> ReadInterfaces(const std::filesystem::path &folder,
                                         const std::string &device) {
  std::vector<std::pair<std::string, UsbInterface>> found;
  std::error_code error;
  for (const auto &entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    // The colon keeps similar names apart: for device "1-1" the entry "1-1:1.0" matches, but
    // "1-1.2:1.0" and "1-10:1.0" do not.
    if (!name.starts_with(device + ":"))
      continue;
    UsbInterface usbInterface;
    usbInterface.interfaceClass =
        static_cast<int>(ReadNumber(entry.path() / "bInterfaceClass", 16));
    std::error_code linkError;
    // The link's last path component is the driver's name; without a link the field keeps its
    // default.
    const auto driver = std::filesystem::read_symlink(entry.path() / "driver", linkError);
    if (!linkError)
      usbInterface.driver = driver.filename().string();
    found.emplace_back(name, usbInterface);
  }
  std::sort(found.begin(), found.end(),
            [](const auto &a, const auto &b) { return a.first < b.first; });
  std::vector<UsbInterface> interfaces;
  for (auto &item : found)
    interfaces.push_back(item.second);
  return interfaces;
}

} // namespace

std::filesystem::path SysfsRoot() {
  std::lock_guard lock(RootMutex());
  return RootSlot();
}

ScopedSysfsRoot::ScopedSysfsRoot(std::filesystem::path root) {
  std::lock_guard lock(RootMutex());
  m_previous = std::exchange(RootSlot(), std::move(root));
}

// Nested overrides must end in reverse order, because each puts back the root it found.
ScopedSysfsRoot::~ScopedSysfsRoot() {
  std::lock_guard lock(RootMutex());
  RootSlot() = m_previous;
}

std::filesystem::path UsbDevicesFolder() { return SysfsRoot() / "bus" / "usb" / "devices"; }

std::vector<UsbDevice> ListUsbDevices() {
  const std::filesystem::path folder = UsbDevicesFolder();
  std::vector<UsbDevice> devices;
  std::error_code error;
  // With the error code, a folder that cannot be opened gives an empty list instead of an
  // exception.
  for (const auto &entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    // Interfaces carry a ':'; a device has its ids.
    if (name.find(':') != std::string::npos ||
        !std::filesystem::exists(entry.path() / "idVendor", error))
      continue;
    UsbDevice device;
    device.name = name;
    device.busNumber = static_cast<int>(ReadNumber(entry.path() / "busnum", 10));
    device.deviceNumber = static_cast<int>(ReadNumber(entry.path() / "devnum", 10));
    device.vendorId = ReadNumber(entry.path() / "idVendor", 16);
    device.productId = ReadNumber(entry.path() / "idProduct", 16);
    device.deviceClass = static_cast<int>(ReadNumber(entry.path() / "bDeviceClass", 16));
    device.manufacturer = ReadLine(entry.path() / "manufacturer");
    device.product = ReadLine(entry.path() / "product");
    device.interfaces = ReadInterfaces(folder, name);
    devices.push_back(std::move(device));
  }
  // Directory order is unspecified, so sorting makes the result repeatable. Names compare as text,
  // which puts "1-10" before "1-2".
  std::sort(devices.begin(), devices.end(),
            [](const UsbDevice &a, const UsbDevice &b) { return a.name < b.name; });
  return devices;
}

// A device can declare its class on its interfaces instead of on itself, so both levels count.
bool HasUsbClass(const UsbDevice &device, int usbClass) {
  if (device.deviceClass == usbClass)
    return true;
  return std::any_of(device.interfaces.begin(), device.interfaces.end(),
                     [&](const UsbInterface &i) { return i.interfaceClass == usbClass; });
}

} // namespace win
