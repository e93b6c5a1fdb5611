// One application of the source manager: opens it and lists its sources, keeps the next
// scan's settings and runs scans by the protocol (open, set, enable, wait for the source's
// event, native transfers, disable, close).
#pragma once

#include <quell.h>

#include <twain/twain.h>

#include <optional>
#include <string>

namespace quell {

struct ScanSettings {
  int pageCount = 0;
  bool colour = false;
  bool showUi = false;
};

struct ScanCallbacks {
  ImageCallback image = nullptr;
  StopCallback stop = nullptr;
};

class ScanSession {
public:
  ScanSession() = default;
  ~ScanSession() { Disconnect(); }
  ScanSession(const ScanSession &) = delete;
  ScanSession &operator=(const ScanSession &) = delete;

  // Opens the manager (when it is not open) and lists its sources as JSON.
  std::string Connect();
  void Disconnect();
  bool Setup(const ScanSettings &settings);
  bool Scan(int sourceId, const ScanCallbacks &callbacks);

private:
  TW_UINT16 Manager(TW_UINT16 type, TW_UINT16 message, TW_MEMREF data);
  TW_UINT16 Source(TW_UINT32 group, TW_UINT16 type, TW_UINT16 message, TW_MEMREF data);
  void SetOneValue(TW_UINT16 cap, TW_UINT16 itemType, TW_UINT32 item);
  // The source's event after enabling: MSG_XFERREADY, MSG_CLOSEDSREQ...; MSG_NULL when the
  // queue ends.
  TW_UINT16 WaitForSourceEvent();
  // Takes the pages; false when one failed.
  bool TransferPages(const ScanCallbacks &callbacks);

  TW_IDENTITY m_app{};
  TW_IDENTITY m_source{};
  bool m_open = false;
  std::optional<ScanSettings> m_settings;
};

} // namespace quell
