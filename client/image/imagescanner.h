// The scan driver: creates the scanner port, lists its sources together with the USB
// scanners that no source serves, and runs one scan: opens the chosen source, applies the
// event's settings and transfers, handing each sheet to the event's callback.
#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include <win/types.h>

#include "imageport.h"
#include "scandevice.h"

// The port kind of the source-manager port.
inline constexpr int kPortKindTwain = 2;

class ImageScanner {
public:
  ImageScanner() = default;
  virtual ~ImageScanner() = default;
  ImageScanner(const ImageScanner &) = delete;
  ImageScanner &operator=(const ImageScanner &) = delete;

  int SetPortKind(int kind);
  // 0 with a new port of the port kind, -87 for a kind without a port.
  int CreatePort(std::unique_ptr<ImagePort> &port);
  // The sources (less the manager's WIA compatibility ones), then the USB scanners no
  // source serves; `defaultSourceId` is the manager's default source, or empty.
  int EnumDevices(HWND parent, char *defaultSourceId, std::list<_SCAN_DEVICE> &devices);
  // One scan of the source on the calling thread: the transfer's result, or the first
  // negative code. The port is closed and destroyed on every path.
  int Scan(HWND parent, const char *sourceId, const char *deviceName, _IMAGE_EVENT *event);
  // Asks the running scan, if any, to stop; does not wait for it.
  int Cancel();
  // Posts the message to the scanning thread while a scan runs, whose port passes it to the
  // source.
  int ForwardMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT &lResult);

  bool IsScanning() const { return m_dwScanThread.load() != 0; }

private:
  int m_nPortKind = kPortKindTwain;
  // The scanning thread's id, 0 when no scan runs; read by the UI thread.
  std::atomic<DWORD> m_dwScanThread{0};
  // Guards m_pPort, so that Cancel never reaches a port that is being destroyed.
  std::mutex m_mutex;
  ImagePort *m_pPort = nullptr;
  std::string m_strDevice;
};
