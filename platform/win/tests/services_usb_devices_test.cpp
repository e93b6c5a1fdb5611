// USB devices read from a fake sysfs root, and the change notices that polling it gives.
#include <win/device_notify.h>
#include <win/message_queue.h>
#include <win/testing/fake_usb.h>
#include <win/thread.h>
#include <win/usb_devices.h>
#include <win/window.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "services_temp_folder.h"

namespace {

using win::testing::AddFakeUsbDevice;
using win::testing::FakeUsbDevice;

TEST(UsbDevices, DevicesWithIdsStringsClassesAndDriversInterfacesApart) {
  ScopedTempFolder folder;
  // Declared after the folder, so the fake root is given up before the folder is removed.
  win::ScopedSysfsRoot root(folder.path());
  EXPECT_TRUE(win::ListUsbDevices().empty()); // no USB folder at all

  FakeUsbDevice scanner;
  scanner.name = "1-1.2";
  scanner.busNumber = 1;
  scanner.deviceNumber = 7;
  scanner.vendorId = 0x04a9;
  scanner.productId = 0x190f;
  scanner.manufacturer = "Canon";
  scanner.product = "CanoScan";
  // The second interface carries the image class, and that is enough for HasUsbClass to accept the
  // whole device.
  scanner.interfaceClasses = {0xff, 0x06};
  scanner.interfaceDriver = "usbfs";
  AddFakeUsbDevice(folder.path(), scanner);
  // This device sets no product text, which must read as empty and not make the device vanish.
  FakeUsbDevice hub;
  hub.name = "usb1";
  hub.vendorId = 0x1d6b;
  hub.productId = 0x0002;
  hub.deviceClass = 0x09;
  hub.interfaceClasses = {0x09};
  AddFakeUsbDevice(folder.path(), hub);

  const auto devices = win::ListUsbDevices();
  // The two devices have three interfaces between them, and none of those may be listed as a
  // device. The scanner comes first, in name order.
  ASSERT_EQ(devices.size(), 2u);
  const win::UsbDevice &found = devices[0];
  EXPECT_EQ(found.name, "1-1.2");
  EXPECT_EQ(found.busNumber, 1);
  EXPECT_EQ(found.deviceNumber, 7);
  EXPECT_EQ(found.vendorId, 0x04a9u);
  EXPECT_EQ(found.productId, 0x190fu);
  EXPECT_EQ(found.manufacturer, "Canon");
  EXPECT_EQ(found.product, "CanoScan");
  ASSERT_EQ(found.interfaces.size(), 2u);
  EXPECT_EQ(found.interfaces[1].interfaceClass, 0x06);
  EXPECT_EQ(found.interfaces[1].driver, "usbfs");
  EXPECT_TRUE(win::HasUsbClass(found, win::kUsbClassImage));
  EXPECT_EQ(devices[1].name, "usb1");
  EXPECT_TRUE(devices[1].product.empty());
  EXPECT_FALSE(win::HasUsbClass(devices[1], win::kUsbClassImage));
}

// Counts the WM_DEVICECHANGE notices a window receives on this thread.
class NoticeWindow {
public:
  // The handler keeps a pointer to this object, so the object must outlive its window; the
  // destructor destroys the window for that reason. The count needs no lock, because posted
  // notices are dispatched on the thread that calls WaitFor.
  NoticeWindow() {
    m_window = CreateWindowEx(0, "NoticeWindow", "notices", 0, nullptr,
                              [this](HWND window, UINT message, WPARAM w, LPARAM l) -> LRESULT {
                                if (message == WM_DEVICECHANGE && w == DBT_DEVNODES_CHANGED)
                                  ++m_notices;
                                return DefWindowProc(window, message, w, l);
                              });
  }
  ~NoticeWindow() { DestroyWindow(m_window); }
  HWND Handle() const { return m_window; }
  // Serves the queue until `count` notices came or the wait ran out; the notices so far.
  int WaitFor(int count, std::chrono::milliseconds wait = std::chrono::seconds(10)) {
    // Each round empties the queue before looking at the count again, so the result can exceed the
    // count asked for. The tests compare it exactly and so catch a doubled notice. The short sleep
    // keeps the loop from spinning.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (m_notices < count && std::chrono::steady_clock::now() < deadline) {
      MSG message;
      while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessage(&message);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return m_notices;
  }

private:
  HWND m_window = nullptr;
  int m_notices = 0;
};

TEST(DeviceChangeNotifier, PollingPostsOneNoticePerChangeOfTheUsbFolder) {
  ScopedTempFolder folder;
  win::ScopedSysfsRoot root(folder.path());
  FakeUsbDevice present;
  present.name = "2-1";
  // Added before the notifier starts, so it belongs to the starting state and must cause no
  // notice.
  AddFakeUsbDevice(folder.path(), present);
  // The window is declared before the notifier, so the notifier ends first and never outlives the
  // window it posts to.
  NoticeWindow window;
  // With a poll every 20 ms, the quiet waits of 150 ms span about seven polls.
  win::DeviceChangeNotifier notifier(window.Handle(), std::chrono::milliseconds(20));
  EXPECT_FALSE(notifier.UsesUdev()); // a fake root has no udev behind it

  // Nothing changed: no notice.
  EXPECT_EQ(window.WaitFor(1, std::chrono::milliseconds(150)), 0);

  FakeUsbDevice plugged;
  plugged.name = "2-2";
  plugged.interfaceClasses = {0x06};
  AddFakeUsbDevice(folder.path(), plugged);
  // The count runs on over the whole test: 1 after plugging in, 2 after removal.
  EXPECT_EQ(window.WaitFor(1), 1);
  win::testing::RemoveFakeUsbDevice(folder.path(), "2-2");
  EXPECT_EQ(window.WaitFor(2), 2);
  // Asking for a third notice that must not come shows that the removal gave one and no late
  // extra.
  EXPECT_EQ(window.WaitFor(3, std::chrono::milliseconds(150)), 2);
}

TEST(DeviceChangeNotifier, EndsWithoutWaitingForItsPollInterval) {
  ScopedTempFolder folder;
  win::ScopedSysfsRoot root(folder.path());
  NoticeWindow window;
  // Held by pointer so that the test picks the moment of destruction, while the hour-long wait is
  // still running.
  auto notifier =
      std::make_unique<win::DeviceChangeNotifier>(window.Handle(), std::chrono::hours(1));
  notifier.reset(); // would hang for an hour if the wait were not woken
  SUCCEED();
}

} // namespace
