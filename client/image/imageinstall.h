// The USB scanners present, found by their imaging class. A device that no scanner source
// serves has an empty driver key, so that it can still be listed, as not installed.
#pragma once

#include <list>
#include <string>

#include "scandevice.h"

class ImageInstall {
public:
  // 0, or -1 when the USB devices cannot be read. No USB bus at all is an empty list.
  static int EnumUsbScanners(std::list<_SCAN_DEVICE> &devices);
};

// Whether a source (by its key and product name) serves the USB device: the name carries
// the device's bus address "libusb:BBB:DDD" or its vendor and product ids ("vvvvpppp" or
// "vvvv:pppp", any case), as scanner backends name the devices they drive.
struct UsbAddress {
  int busNumber = 0;
  int deviceNumber = 0;
  unsigned vendorId = 0;
  unsigned productId = 0;
};
bool SourceServesUsbDevice(const std::string &sourceText, const UsbAddress &device);
