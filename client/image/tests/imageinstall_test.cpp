// Which scanner source serves a USB device, by the names scanner backends give devices.
#include <gtest/gtest.h>

#include "imageinstall.h"

namespace {

TEST(SourceServesUsbDevice, BusAddressOrIdsInTheSourceName) {
  const UsbAddress device{1, 5, 0x04a9, 0x190f};
  const struct {
    const char *source;
    bool serves;
  } cases[] = {
      {"sane:epson2:libusb:001:005 GT-S650 (epson2:libusb:001:005)", true},
      {"sane:epson2:libusb:001:015 GT-S650", false}, // another device on the bus
      {"sane:epson2:libusb:002:005 GT-S650", false},
      {"sane:pixma:04A9190F_4D1B2C CanoScan LiDE", true},
      {"Scanner 04a9:190f", true},
      {"sane:pixma:04A91912_4D1B2C CanoScan LiDE", false}, // the same maker's other model
      {"sane:test:0 frontend-tester (test:0)", false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(SourceServesUsbDevice(c.source, device), c.serves) << c.source;
}

} // namespace
