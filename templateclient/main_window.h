// The template client's window: whether a scanner is connected and which one scans, an icon
// in the notification area that shows, hides and ends the program, and the two timers of the
// timer thread: the scan timer that runs the worker's scan orders and the scanner-list timer.
// The scanners are listed on the timer thread, also at start; the timers start once the first
// list is shown. Closing only hides the window; the program ends from the tray menu.
#pragma once

#include "timer.h"

#include <ui/combo.h>
#include <ui/label.h>
#include <ui/tray_icon.h>
#include <ui/window_impl.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class AppContext;

// The tray icon's messages, and the scanner list posted from the timer thread.
inline constexpr UINT WM_TRAY_ICON = WM_USER + 1;
inline constexpr UINT WM_SCANNER_LIST = WM_USER + 2;
inline constexpr UINT kTrayCommandOpen = 1125;
inline constexpr UINT kTrayCommandExit = 1126;

// What the window shows of a scanner list: the names in id order and the item to select.
struct ScannerListView {
  std::vector<std::string> names;
  int selected = 0;
};

class MainWindow : public DuiLib::WindowImplBase {
public:
  // The window scans into the context's images and serves its worker's scan orders.
  explicit MainWindow(AppContext &context);
  ~MainWindow() override;

  DuiLib::LPCTSTR GetWindowClassName() const override { return _T("DuiLib"); }
  void InitResource();
  void InitWindow() override;
  DuiLib::CControlUI *CreateControl(DuiLib::LPCTSTR pstrClass) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL &bHandled) override;
  LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL &bHandled) override;

  void OnInit(DuiLib::TNotifyUI &msg);
  void OnButtonMinClick(DuiLib::TNotifyUI &msg);
  void OnButtonCloseClick(DuiLib::TNotifyUI &msg);
  void OnScannerItemSelect(DuiLib::TNotifyUI &msg);

  // Lists the scanners again and shows what changed (from the UI or the timer thread).
  void initScannerList();
  void OnScanTimedEvent();
  void OnScannerListTimedEvent();
  void OnFirstListTimedEvent();
  // Stops the timers; a tick that runs is waited for. Before the controls go.
  void StopTimers();
  // What the timers' thread runs now that a stop would wait for ("a scanner listing",
  // "a scan"), or empty.
  std::string timerWork() const;

  std::string selectedScanner();
  // UI thread: the first scanner list has been shown and the timers run.
  bool firstListShown() const { return m_timersStarted; }
  // Shows the window (also from the tray) in front of the others.
  void bringToFront();
  DuiLib::CTrayIcon &trayIcon() { return m_trayIcon; }

protected:
  DuiLib::CDuiString GetSkinFile() override { return "130"; }
  DuiLib::LPCTSTR GetSkinType() override { return _T("DUILIB"); }
  LRESULT OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL &bHandled) override;
  // Escape hides the window as the close button does: the program ends from the tray only.
  LRESULT ResponseDefaultKeyEvent(WPARAM wParam) override;

  DUI_DECLARE_MESSAGE_MAP()

private:
  // UI thread: the combo, the state text and picture.
  void showScannerList(const ScannerListView &view);
  void showTrayMenu();

  AppContext &m_context;
  DuiLib::CComboUI *m_pComboScanner = nullptr;
  DuiLib::CLabelUI *m_pLabelStatus = nullptr;
  DuiLib::CLabelUI *m_pLabelStatusImage = nullptr;
  std::mutex m_scannerMutex; // the scanner map and the chosen name, for both threads
  std::map<int, std::string> m_scanners;
  std::string m_selectedScanner;
  // The newest list from the timer's thread, until the window shows it (or ends without).
  std::unique_ptr<ScannerListView> m_pendingScannerList;
  TTimer<MainWindow> m_scanTimer;
  TTimer<MainWindow> m_listTimer;
  TTimer<MainWindow> m_firstListTimer;            // once, at start
  bool m_timersStarted = false;                   // UI thread
  bool m_timersStopped = false;                   // for good: a late first list starts nothing
  std::atomic<const char *> m_timerWork{nullptr}; // see timerWork()
  DuiLib::CTrayIcon m_trayIcon;
};
