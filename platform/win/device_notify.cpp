#include <win/device_notify.h>

#include <win/message_queue.h>
#include <win/usb_devices.h>

#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace win {

namespace {

// The device names in the USB device folder (interfaces, named "<device>:<n>.<m>", come and
// go with their device).
std::set<std::string> UsbListing() {
  std::set<std::string> names;
  std::error_code error;
  for (const auto &entry : std::filesystem::directory_iterator(UsbDevicesFolder(), error)) {
    std::string name = entry.path().filename().string();
    if (name.find(':') == std::string::npos)
      names.insert(std::move(name));
  }
  return names;
}

// udev sends device events only while its daemon runs; a fake sysfs root has none.
bool UdevRunning() { return SysfsRoot() == "/sys" && ::access("/run/udev/control", F_OK) == 0; }

// A udev monitor of USB devices; `monitor` is null when one cannot be had.
class UdevMonitor {
public:
  UdevMonitor() {
    m_context = udev_new();
    if (!m_context)
      return;
    m_monitor = udev_monitor_new_from_netlink(m_context, "udev");
    if (m_monitor &&
        (udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "usb", "usb_device") < 0 ||
         udev_monitor_enable_receiving(m_monitor) < 0)) {
      udev_monitor_unref(m_monitor);
      m_monitor = nullptr;
    }
  }
  ~UdevMonitor() {
    if (m_monitor)
      udev_monitor_unref(m_monitor);
    if (m_context)
      udev_unref(m_context);
  }
  UdevMonitor(const UdevMonitor &) = delete;
  UdevMonitor &operator=(const UdevMonitor &) = delete;

  bool Ready() const { return m_monitor != nullptr; }
  int Descriptor() const { return udev_monitor_get_fd(m_monitor); }
  // Takes the waiting event; true when it was one.
  bool Receive() {
    udev_device *device = udev_monitor_receive_device(m_monitor);
    if (!device)
      return false;
    udev_device_unref(device);
    return true;
  }

private:
  udev *m_context = nullptr;
  udev_monitor *m_monitor = nullptr;
};

void PostChange(HWND window) { PostMessage(window, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0); }

} // namespace

struct DeviceChangeNotifier::Watch {
  HWND window = nullptr;
  std::chrono::milliseconds interval{};
  std::unique_ptr<UdevMonitor> udev;
  int stopDescriptor = -1; // wakes the udev wait
  std::mutex mutex;
  std::condition_variable wake; // wakes the poll wait
  bool stop = false;
  std::set<std::string> seen; // the last listing, when polling
  std::thread thread;

  void WatchUdev() {
    pollfd waits[2] = {{udev->Descriptor(), POLLIN, 0}, {stopDescriptor, POLLIN, 0}};
    for (;;) {
      if (::poll(waits, 2, -1) < 0) {
        if (errno == EINTR)
          continue;
        return;
      }
      if (waits[1].revents != 0)
        return;
      if (waits[0].revents & POLLIN) {
        if (udev->Receive())
          PostChange(window);
      } else if (waits[0].revents != 0) {
        return; // the monitor broke
      }
    }
  }

  void WatchByPolling() {
    std::unique_lock lock(mutex);
    while (!wake.wait_for(lock, interval, [this] { return stop; })) {
      lock.unlock();
      std::set<std::string> now = UsbListing();
      if (now != seen) {
        seen = std::move(now);
        PostChange(window);
      }
      lock.lock();
    }
  }
};

DeviceChangeNotifier::DeviceChangeNotifier(HWND window, std::chrono::milliseconds pollInterval)
    : m_watch(std::make_unique<Watch>()) {
  Watch &watch = *m_watch;
  watch.window = window;
  watch.interval = pollInterval;
  if (UdevRunning()) {
    auto udev = std::make_unique<UdevMonitor>();
    const int stopDescriptor = ::eventfd(0, EFD_CLOEXEC);
    if (udev->Ready() && stopDescriptor >= 0) {
      watch.udev = std::move(udev);
      watch.stopDescriptor = stopDescriptor;
    } else if (stopDescriptor >= 0) {
      ::close(stopDescriptor);
    }
  }
  // The listing to compare with is taken before the constructor returns, so a change
  // right after it is not missed.
  if (watch.udev) {
    watch.thread = std::thread([&watch] { watch.WatchUdev(); });
  } else {
    watch.seen = UsbListing();
    watch.thread = std::thread([&watch] { watch.WatchByPolling(); });
  }
}

DeviceChangeNotifier::~DeviceChangeNotifier() {
  {
    std::lock_guard lock(m_watch->mutex);
    m_watch->stop = true;
  }
  m_watch->wake.notify_all();
  if (m_watch->stopDescriptor >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(m_watch->stopDescriptor, &one, sizeof one);
  }
  if (m_watch->thread.joinable())
    m_watch->thread.join();
  if (m_watch->stopDescriptor >= 0)
    ::close(m_watch->stopDescriptor);
}

bool DeviceChangeNotifier::UsesUdev() const { return m_watch->udev != nullptr; }

} // namespace win
