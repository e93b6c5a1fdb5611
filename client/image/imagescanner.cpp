/*
 * Lists scanners and runs one scan, each through a port made for that call and destroyed before it
 * returns. Scan stays on the caller's thread, apart from a short helper thread that opens the
 * source, and the first negative code skips the steps after it. Other threads reach a running scan
 * in two ways: Cancel through m_pPort under m_mutex, and ForwardMessage through the atomic thread
 * id.
 */
#include "imagescanner.h"

#include <cctype>
#include <cstring>
#include <thread>

#include <win/message_queue.h>
#include <win/thread.h>

#include "imageinstall.h"
#include "imagetwain.h"

namespace {

constexpr int kInvalidParameter = -87;

// The manager lists its WIA compatibility sources as "WIA-<name>".
bool IsWiaSource(const char *name) {
  // The length test comes first, so name[3] is read only in a name that long. Letter case does not
  // matter: wia-x matches too.
  return std::strlen(name) >= 4 && std::toupper(static_cast<unsigned char>(name[0])) == 'W' &&
         std::toupper(static_cast<unsigned char>(name[1])) == 'I' &&
         std::toupper(static_cast<unsigned char>(name[2])) == 'A' && name[3] == '-';
}

} // namespace

int ImageScanner::SetPortKind(int kind) {
  m_nPortKind = kind;
  return 0;
}

int ImageScanner::CreatePort(std::unique_ptr<ImagePort> &port) {
  if (m_nPortKind != kPortKindTwain)
    return kInvalidParameter;
  port = std::make_unique<ImageTwain>();
  return 0;
}

int ImageScanner::EnumDevices(HWND parent, char *defaultSourceId,
                              std::list<_SCAN_DEVICE> &devices) {
  defaultSourceId[0] = 0;
  devices.clear();
  std::unique_ptr<ImagePort> port;
  int result = CreatePort(port);
  if (result < 0)
    return result;
  std::list<_SCAN_DEVICE> installed;
  // The USB list is read before the port is opened, so a failure here leaves nothing to close.
  result = ImageInstall::EnumUsbScanners(installed);
  if (result < 0)
    return result;
  result = port->Open(parent);
  if (result < 0)
    return result;
  _SCAN_DEVICE row;
  std::memset(&row, 0, sizeof row);
  for (int listed = port->GetFirstSource(row.hardwareId, row.sourceId, row.name); listed >= 0;
       listed = port->GetNextSource(row.hardwareId, row.sourceId, row.name)) {
    if (!IsWiaSource(row.name))
      devices.push_back(row);
    // Cleared for the next source, because a port may leave fields unset: ImageTwain does not fill
    // hardwareId.
    std::memset(&row, 0, sizeof row);
  }
  for (const _SCAN_DEVICE &device : installed)
    if (device.driverKey[0] == 0)
      devices.push_back(device);
  port->GetDefaultSource(defaultSourceId);
  port->Close();
  return 0;
}

int ImageScanner::Scan(HWND parent, const char *sourceId, const char *deviceName,
                       _IMAGE_EVENT *event) {
  m_strDevice = deviceName ? deviceName : "";
  // The thread's queue exists before anyone learns its id, so no forwarded message is
  // refused.
  MSG peeked;
  PeekMessage(&peeked, nullptr, 0, 0, PM_NOREMOVE);
  m_dwScanThread = GetCurrentThreadId();

  std::unique_ptr<ImagePort> port;
  int result = CreatePort(port);
  if (result >= 0) {
    {
      // From here Cancel can reach the port. The lock covers the change of pointer alone, so
      // Cancel need not wait for the scan to end.
      std::lock_guard lock(m_mutex);
      m_pPort = port.get();
    }
    result = port->Open(parent);
    if (result >= 0) {
      // The source is opened on a thread of its own (the manager may ask the user).
      std::thread opener([&] { result = port->OpenSource(sourceId ? sourceId : ""); });
      // The join also makes the opener's result readable here without a lock.
      opener.join();
    }
    // One refused setting skips the rest, Acquire and Transfer included. Kind 0 goes last, since
    // it moves ImageTwain to state 4, ready for Acquire.
    auto set = [&](int kind, int value, int extra) {
      if (result >= 0)
        result = port->SetCapability(kind, value, extra);
    };
    // One sheet (two sides) without a callback; the whole feeder with one.
    set(8, event->onImages ? -1 : 2, 0);
    if (event->duplex)
      set(2, 1, 0);
    if (event->intent)
      set(3, 0, event->intent);
    if (event->depth > 0)
      set(4, 0, event->depth);
    if (event->optionA > 0)
      set(6, 0, event->optionA);
    if (event->optionB > 0)
      set(7, 0, event->optionB);
    set(5, 0, 0);
    set(0, 0, 0);
    if (result >= 0)
      result = port->Acquire(event, m_strDevice);
    if (result >= 0)
      result = port->Transfer(event);
  }
  // The order matters: first the id, so later ForwardMessage calls post nothing, then the pointer
  // under the lock, so a Cancel has either finished or finds null before the port goes.
  m_dwScanThread = 0;
  if (port) {
    {
      std::lock_guard lock(m_mutex);
      m_pPort = nullptr;
    }
    port->Close();
    port.reset();
  }
  return result;
}

int ImageScanner::Cancel() {
  std::lock_guard lock(m_mutex);
  if (m_pPort)
    m_pPort->Cancel();
  return 0;
}

int ImageScanner::ForwardMessage(HWND, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT &) {
  // The id is loaded once, so the test and the post use the same value even if the scan ends in
  // between. The source's answer is not awaited and the result parameter stays untouched.
  if (const DWORD thread = m_dwScanThread.load())
    PostThreadMessage(thread, uMsg, wParam, lParam);
  return 0;
}
