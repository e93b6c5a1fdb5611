/*
 * Runs the client's window on the UI thread and the scanner work on a timer thread; m_scannerMutex
 * guards the scanner map, the chosen name and the pending list they share. Start order matters:
 * OnInit registers the scan callbacks and fires one listing, whose WM_SCANNER_LIST message fills
 * the combo and starts the two periodic timers. From then on one tick lists the scanners again,
 * and the other takes a scan order from the context, runs it and stores the outcome there.
 * StopTimers has to run before the controls and members the ticks use are destroyed.
 */
#include "main_window.h"

#include "app_context.h"
#include "app_log.h"
#include "png_anim.h"
#include "protocol.h"
#include "scanning.h"

#include <quell.h>

#include <ui/foreground.h>
#include <ui/list.h>
#include <ui/paint_manager.h>
#include <ui/popup_menu.h>

#include <win/message_queue.h>
#include <win/thread.h>

#include <QCoreApplication>

#include <cstring>
#include <filesystem>
#include <memory>

using namespace DuiLib;

namespace {

constexpr char kTitle[] = "澜程viz模板客户端";
constexpr UINT kTrayIconResource = 409;
constexpr int kScanPeriod = 500;
constexpr int kListPeriod = 3000;
constexpr int kScannerItemHeight = 35;

} // namespace

DUI_BEGIN_MESSAGE_MAP(MainWindow, WindowImplBase)
DUI_ON_MSGTYPE(DUI_MSGTYPE_WINDOWINIT, MainWindow::OnInit)
DUI_ON_CLICK_CTRNAME("ButtonMin", MainWindow::OnButtonMinClick)
DUI_ON_CLICK_CTRNAME("ButtonClose", MainWindow::OnButtonCloseClick)
DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_ITEMSELECT, "ComboScanner", MainWindow::OnScannerItemSelect)
DUI_END_MESSAGE_MAP()

MainWindow::MainWindow(AppContext &context) : m_context(context) {}

MainWindow::~MainWindow() { StopTimers(); }

void MainWindow::InitResource() {
  CPaintManagerUI::SetResourcePath(
      (QCoreApplication::applicationDirPath().toStdString() + "/").c_str());
}

LRESULT MainWindow::OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL &bHandled) {
  // The resource path has to be set before the base class builds the window from its skin.
  InitResource();
  return WindowImplBase::OnCreate(uMsg, wParam, lParam, bHandled);
}

void MainWindow::InitWindow() {
  CenterWindow();
  // Topmost and back at once: brought to the front without staying above everything.
  SetTopmost(true);
  SetTopmost(false);
  m_trayIcon.CreateTrayIcon(m_hWnd, kTrayIconResource, kTitle, WM_TRAY_ICON);
}

CControlUI *MainWindow::CreateControl(LPCTSTR pstrClass) {
  if (pstrClass != nullptr && strcasecmp(pstrClass, "PngAnim") == 0)
    return new CPngAnimUI;
  return nullptr;
}

LRESULT MainWindow::HandleCustomMessage(UINT uMsg, WPARAM, LPARAM lParam, BOOL &) {
  if (uMsg == WM_SCANNER_LIST) {
    std::unique_ptr<ScannerListView> view;
    {
      std::lock_guard lock(m_scannerMutex);
      // Moved out so that the lock is free before the list is shown: showScannerList can lock the
      // same mutex, which is not recursive. The first listing can post two messages for one list;
      // the second then finds null here and shows nothing.
      view = std::move(m_pendingScannerList);
    }
    if (view)
      showScannerList(*view);
    // Only now: a scan needs the chosen scanner, which the shown list sets.
    if (!m_timersStarted && !m_timersStopped) {
      // This message comes again with later lists, so the flag keeps the timers from being set up
      // twice.
      m_timersStarted = true;
      m_scanTimer.SetTimedEvent(this, &MainWindow::OnScanTimedEvent);
      m_scanTimer.Start(kScanPeriod);
      m_listTimer.SetTimedEvent(this, &MainWindow::OnScannerListTimedEvent);
      m_listTimer.Start(kListPeriod);
    }
  } else if (uMsg == WM_TRAY_ICON && lParam == WM_LBUTTONUP) {
    if (IsWindowVisible(m_hWnd)) {
      ShowWindow(false, false);
    } else {
      ShowWindow(true);
      Restore();
    }
  } else if (uMsg == WM_TRAY_ICON && lParam == WM_RBUTTONUP) {
    showTrayMenu();
  }
  return 0;
}

void MainWindow::showTrayMenu() {
  POINT cursor;
  GetCursorPos(&cursor);
  SetForegroundWindow(m_hWnd);
  HMENU menu = CreatePopupMenu();
  AppendMenu(menu, MF_STRING, kTrayCommandOpen, "打开程序");
  AppendMenu(menu, MF_STRING, kTrayCommandExit, "退出");
  // With TPM_RETURNCMD the call waits and returns the chosen command's id; a dismissed menu gives
  // 0, which matches neither branch.
  const UINT command = static_cast<UINT>(
      TrackPopupMenu(menu, TPM_RETURNCMD, cursor.x, cursor.y, 0, m_hWnd, nullptr));
  DestroyMenu(menu);
  if (command == kTrayCommandExit) {
    Close(0);
  } else if (command == kTrayCommandOpen) {
    bringToFront();
  }
}

void MainWindow::bringToFront() {
  ShowWindow(true);
  Restore();
  SetForegroundWindow(m_hWnd);
}

LRESULT MainWindow::OnDestroy(UINT, WPARAM, LPARAM, BOOL &bHandled) {
  // The ticks must not reach controls that are about to go.
  StopTimers();
  m_trayIcon.DeleteTrayIcon();
  bHandled = FALSE;
  PostQuitMessage(0);
  return 0;
}

LRESULT MainWindow::ResponseDefaultKeyEvent(WPARAM wParam) {
  if (wParam != VK_ESCAPE)
    return 0;
  ShowWindow(false, false);
  return 1;
}

void MainWindow::OnInit(TNotifyUI &) {
  // A failure is ignored here; if the folder is absent, scanCallback cannot open its file and
  // reports kScanWriteFailed.
  std::error_code ignored;
  std::filesystem::create_directory(m_context.imageFolder(), ignored);
  setScanContext(&m_context);
  setImageCallback(scanCallback);
  setStopCallback(stopCallback);
  // A control that the skin lacks or declares as another type leaves null, which showScannerList
  // and OnScannerItemSelect check for.
  m_pComboScanner = dynamic_cast<CComboUI *>(m_PaintManager.FindControl("ComboScanner"));
  m_pLabelStatus = dynamic_cast<CLabelUI *>(m_PaintManager.FindControl("LabelStatus"));
  m_pLabelStatusImage = dynamic_cast<CLabelUI *>(m_PaintManager.FindControl("LabelStatusImage"));
  // Listing can take seconds, so it runs on the timer thread like the later refreshes.
  m_firstListTimer.SetTimedEvent(this, &MainWindow::OnFirstListTimedEvent);
  m_firstListTimer.StartOnce(0);
}

void MainWindow::OnButtonMinClick(TNotifyUI &) { Minimize(); }

void MainWindow::OnButtonCloseClick(TNotifyUI &) { ShowWindow(false, false); }

void MainWindow::OnScannerItemSelect(TNotifyUI &) {
  if (m_pComboScanner == nullptr)
    return;
  // Without a current item the name becomes empty, and the next scan order is answered with
  // kNoScanner.
  const CControlUI *item = m_pComboScanner->GetItemAt(m_pComboScanner->GetCurSel());
  const std::string name = item ? item->GetText() : std::string();
  {
    std::lock_guard lock(m_scannerMutex);
    m_selectedScanner = name;
  }
  SPDLOG_INFO("user select {0}", name);
}

std::string MainWindow::selectedScanner() {
  std::lock_guard lock(m_scannerMutex);
  return m_selectedScanner;
}

void MainWindow::StopTimers() {
  m_timersStopped = true;
  m_firstListTimer.Stop();
  m_scanTimer.Stop();
  m_listTimer.Stop();
}

std::string MainWindow::timerWork() const {
  // Loaded once, because the timer thread may reset the slot between the test and the use.
  const char *work = m_timerWork.load();
  return work ? work : "";
}

namespace {

// Names the timers' work while it runs.
class TimerWork {
public:
  // The slot keeps just the pointer, so the text must outlive the work; the callers pass literals.
  TimerWork(std::atomic<const char *> &slot, const char *what) : m_slot(slot) { m_slot = what; }
  ~TimerWork() { m_slot = nullptr; }
  TimerWork(const TimerWork &) = delete;
  TimerWork &operator=(const TimerWork &) = delete;

private:
  std::atomic<const char *> &m_slot;
};

} // namespace

void MainWindow::initScannerList() {
  std::string text;
  {
    const TimerWork named(m_timerWork, "a scanner listing");
    const char *reported = connectScan();
    // Copied before disconnectScan, so the text does not depend on the pointer outliving the
    // connection.
    text = reported ? reported : "";
    disconnectScan();
  }
  const auto scanners = parseScannerList(text);
  if (!scanners)
    return;
  auto view = std::make_unique<ScannerListView>();
  {
    std::lock_guard lock(m_scannerMutex);
    // An unchanged list is not shown again, which leaves the combo alone. An empty one goes on
    // even when unchanged: at start m_scanners is empty too, and the disconnected state would
    // otherwise not be shown.
    if (!scanners->empty() && *scanners == m_scanners)
      return;
    SPDLOG_INFO("{0}", text);
    m_scanners = *scanners;
    for (const auto &[id, name] : m_scanners)
      view->names.push_back(name);
    // The names were added in the map's id order, so the index fits the combo: with {3: A, 7: B}
    // and B chosen it is 1. A chosen name that is gone gives 0, the first item.
    view->selected = scannerIndex(m_scanners, m_selectedScanner);
    // No scan may start with a scanner that is gone, even before the window shows it.
    if (m_scanners.empty())
      m_selectedScanner.clear();
  }
  if (GetCurrentThreadId() == GetUiThreadId()) {
    showScannerList(*view);
    return;
  }
  // Held by the window, not the message: a message the ending window never takes loses nothing.
  {
    std::lock_guard lock(m_scannerMutex);
    m_pendingScannerList = std::move(view);
  }
  PostMessage(WM_SCANNER_LIST, 0, 0);
}

void MainWindow::showScannerList(const ScannerListView &view) {
  if (m_pComboScanner == nullptr || m_pLabelStatus == nullptr || m_pLabelStatusImage == nullptr)
    return;
  m_pComboScanner->RemoveAll();
  for (const std::string &name : view.names) {
    auto *item = new CListLabelElementUI;
    item->SetFixedHeight(kScannerItemHeight);
    item->SetText(name.c_str());
    m_pComboScanner->Add(item);
  }
  if (m_pComboScanner->GetCount() == 0) {
    m_pLabelStatus->SetText("扫描仪连接异常");
    m_pLabelStatusImage->SetBkImage("res='407' restype='png'");
    std::lock_guard lock(m_scannerMutex);
    m_selectedScanner.clear();
    return;
  }
  m_pLabelStatus->SetText("扫描仪连接正常");
  m_pLabelStatusImage->SetBkImage("res='408' restype='png'");
  SPDLOG_INFO("select {0}", view.selected);
  // The selection comes back through OnScannerItemSelect, which stores the name under
  // m_scannerMutex, so the mutex must not be held here.
  m_pComboScanner->SelectItem(view.selected, false);
}

void MainWindow::OnScannerListTimedEvent() {
  // Listing uses the same connectScan and disconnectScan pair as a scan, so this tick is passed
  // over while one is under way.
  if (m_context.isScanning())
    return;
  initScannerList();
}

void MainWindow::OnFirstListTimedEvent() {
  initScannerList();
  // Also after a list that could not be read: this message starts the timers.
  PostMessage(WM_SCANNER_LIST, 0, 0);
}

void MainWindow::OnScanTimedEvent() {
  const auto request = m_context.takeScanRequest();
  if (!request)
    return;
  // Copied under the lock so that the UI thread is not kept waiting for the mutex during the scan.
  std::string selected;
  std::map<int, std::string> scanners;
  {
    std::lock_guard lock(m_scannerMutex);
    selected = m_selectedScanner;
    scanners = m_scanners;
  }
  if (selected.empty()) {
    SPDLOG_ERROR("no scanner");
    m_context.setScanStatus(protocol::kNoScanner, "");
    return;
  }
  const TimerWork named(m_timerWork, "a scan");
  // From here on each way out has to call disconnectScan.
  connectScan();
  SPDLOG_INFO("start scan: {0}", selected);
  if (!setup(request->pageCount, request->setupOption, request->redEnhance, request->showUI, 0)) {
    SPDLOG_ERROR("setup failed.");
    m_context.setScanStatus(protocol::kScanSetupFailed, "");
    disconnectScan();
    return;
  }
  // The choice is kept as a name but startScan takes the id: with {3: A, 7: B} and B chosen, 7 is
  // passed.
  const auto chosen = std::find_if(scanners.begin(), scanners.end(),
                                   [&](const auto &entry) { return entry.second == selected; });
  if (chosen == scanners.end() || chosen->first < 0) {
    // The worker would otherwise wait for a scan that never starts.
    SPDLOG_ERROR("scanner {0} is not listed", selected);
    m_context.setScanStatus(protocol::kNoScanner, "");
    disconnectScan();
    return;
  }
  if (startScan(chosen->first, 0)) {
    // Worker::scan compares the page count before it looks at this code, so a full set still
    // succeeds and only a short one is reported as ended.
    m_context.setScanStatus(protocol::kScanEnded, "");
  } else {
    SPDLOG_ERROR("failed to start scanner: {0}", chosen->first);
    m_context.setScanStatus(protocol::kScanStartFailed, "");
  }
  disconnectScan();
}
