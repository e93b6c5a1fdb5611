// A page's scanner chooser: fills the page's combo with the scanners found, keeps the
// choice made on any page so that the next page preselects it, lists again when devices
// come or go, and runs a scan for the page on the page's scan thread.
#pragma once

#include <imagescanner.h>
#include <records.h>

#include <ui/combo.h>

#include <win/device_notify.h>

#include <memory>
#include <string>

// The user data of the scanner last chosen in any scanner combo (a source id or a USB
// hardware id); read and written on the UI thread.
extern std::string g_strLastScanner;

// The text before the name of a USB scanner that no source serves.
inline constexpr char kNoDriverPrefix[] = "[未安装驱动]";

class ControlScanner {
public:
  // Device changes closer together than this refresh the list once.
  static constexpr DWORD kRefreshSpacingMilliseconds = 1000;

  ControlScanner() = default;
  virtual ~ControlScanner();
  ControlScanner(const ControlScanner &) = delete;
  ControlScanner &operator=(const ControlScanner &) = delete;

  // The page chains its window messages here (map id 0): WM_DEVICECHANGE is handled, every
  // other message goes on to a running scan.
  virtual BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                    LRESULT &lResult, DWORD dwMsgMapID = 0);

  // Binds the combo and lists. Device changes are posted as WM_DEVICECHANGE to the combo's
  // window (a page's is the main window), which hands them to the page and so here.
  int Init(DuiLib::CComboUI *combo);
  int RefreshList();
  // On the page's scan thread: blocks for the whole scan. -1200 when nothing is chosen,
  // -1 for a USB scanner that no source serves, else the scan's result.
  int Scan(_IMAGE_EVENT &event);
  // On the UI thread: asks the running scan to stop.
  int Stop();
  // The installed vendor tool's version for the chosen "HUAGOSCAN" scanner ("3.3" when the
  // tool does not say): the item's index, 0 for other scanners (version untouched), -1200
  // when nothing is chosen.
  int GetVendorDriverVersion(std::string &version);
  int PrepareUsbDevice(const char *hardwareId);
  int OnDeviceChange(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL &bHandled);
  bool OnItemSelect(void *param);

private:
  bool OnComboDestroy(void *param);
  HWND PageWindow() const;
  void Subscribe(bool subscribe);

  DWORD m_dwLastRefresh = 0;
  DuiLib::CComboUI *m_pCombo = nullptr;
  ImageScanner m_scanner;
  std::unique_ptr<win::DeviceChangeNotifier> m_deviceNotices;
};
