// One row of the scanner list: a source of the source manager, or a USB scanner that no
// source serves. Each field is NUL-terminated text.
#pragma once

#include "imageport.h"

struct _SCAN_DEVICE {
  char hardwareId[kScanTextSize]; // "USB\VID_vvvv&PID_pppp"; only for USB devices
  char sourceId[kScanTextSize];   // the port's source id; empty for a device without a source
  char name[kScanTextSize];       // the source's product name, or the USB device's name
  char driverKey[kScanTextSize];  // what serves the USB device; empty when nothing does
};
