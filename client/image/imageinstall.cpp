/*
 * Lists the attached USB imaging devices and pairs each with the scanner source that serves it.
 * For each device the sources are tried in order, and the key of the first match goes into the
 * device's row.
 */
#include "imageinstall.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include <twain/source.h>
#include <win/usb_devices.h>

namespace {

std::string Lower(std::string text) {
  // The cast matters: tolower is undefined for negative char values other than EOF.
  for (char &c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Cuts longer text to 127 characters plus the terminator; the target must hold kScanTextSize
// bytes.
void CopyText(char *to, const std::string &from) {
  std::snprintf(to, kScanTextSize, "%s", from.c_str());
}

// The first source that serves the device, as "key" text; empty when none does.
std::string ServingSource(const std::vector<twain::SourceListing> &sources,
                          const win::UsbDevice &device) {
  const UsbAddress address{device.busNumber, device.deviceNumber, device.vendorId,
                           device.productId};
  for (const auto &source : sources)
    if (SourceServesUsbDevice(source.key + " " + source.productName, address))
      return source.key;
  return {};
}

} // namespace

bool SourceServesUsbDevice(const std::string &sourceText, const UsbAddress &device) {
  const std::string text = Lower(sourceText);
  // Bus 1, device 5 gives "libusb:001:005". Vendor 0x04a9 with product 0x1234 gives "04a91234" and
  // "04a9:1234", in lower case to match the lowered text.
  char busAddress[32];
  std::snprintf(busAddress, sizeof busAddress, "libusb:%03d:%03d", device.busNumber,
                device.deviceNumber);
  char ids[16];
  std::snprintf(ids, sizeof ids, "%04x%04x", device.vendorId, device.productId);
  char idPair[16];
  std::snprintf(idPair, sizeof idPair, "%04x:%04x", device.vendorId, device.productId);
  return text.find(busAddress) != std::string::npos || text.find(ids) != std::string::npos ||
         text.find(idPair) != std::string::npos;
}

int ImageInstall::EnumUsbScanners(std::list<_SCAN_DEVICE> &devices) {
  devices.clear();
  const std::filesystem::path folder = win::UsbDevicesFolder();
  std::error_code error;
  // A missing folder is no error and the listing goes on; one that exists but cannot be opened
  // gives -1.
  if (std::filesystem::exists(folder, error)) {
    std::filesystem::directory_iterator readable(folder, error);
    if (error)
      return -1;
  }
  std::vector<twain::SourceListing> sources;
  bool sourcesListed = false;
  for (const win::UsbDevice &device : win::ListUsbDevices()) {
    if (!win::HasUsbClass(device, win::kUsbClassImage))
      continue;
    // Sources are listed once, and only when an imaging device has turned up.
    if (!sourcesListed) {
      sources = twain::ListSources();
      sourcesListed = true;
    }
    _SCAN_DEVICE row;
    std::memset(&row, 0, sizeof row);
    char hardwareId[64];
    std::snprintf(hardwareId, sizeof hardwareId, "USB\\VID_%04X&PID_%04X", device.vendorId,
                  device.productId);
    CopyText(row.hardwareId, hardwareId);
    CopyText(row.driverKey, ServingSource(sources, device));
    std::string name = device.product;
    if (name.empty())
      name = hardwareId + 4; // "VID_vvvv&PID_pppp": the device tells no name
    CopyText(row.name, name);
    devices.push_back(row);
  }
  return 0;
}
