// Tells a window when USB devices come and go, as the system's device broadcast does: each
// change posts WM_DEVICECHANGE with DBT_DEVNODES_CHANGED to the window. Changes come from
// udev when its daemon runs and the real sysfs is in use; otherwise the USB device folder
// is listed again at each poll interval and a changed listing counts as a change.
#pragma once

#include <win/types.h>

#include <chrono>
#include <memory>

namespace win {

class DeviceChangeNotifier {
public:
  explicit DeviceChangeNotifier(HWND window,
                                std::chrono::milliseconds pollInterval = std::chrono::seconds(1));
  ~DeviceChangeNotifier();
  DeviceChangeNotifier(const DeviceChangeNotifier &) = delete;
  DeviceChangeNotifier &operator=(const DeviceChangeNotifier &) = delete;

  // Whether the changes come from udev (else from polling).
  bool UsesUdev() const;

private:
  struct Watch;
  std::unique_ptr<Watch> m_watch;
};

} // namespace win
