// The rescan page's life: its controls, activation and leaving, the exam and course changes,
// its notifications, the counters and the upload rate.
#include <content/result/contentrescan.h>

#include <content/result/examnocheck.h>
#include <content/result/paneleditor.h>
#include <content/result/uploadrate.h>
#include <globals.h>
#include <windowmessages.h>

#include <win/desktop.h>
#include <win/sync.h>
#include <win/timer.h>

#include <cstdio>

using namespace DuiLib;

namespace {

// Null when the layout has no such control or it is of another class, which is why the page tests
// its control pointers before using them.
template <class T> T *FindIn(ContentBase &page, const char *name) {
  return dynamic_cast<T *>(page.FindSubControl(name));
}

void EnableControl(CControlUI *control, bool enable) {
  if (control)
    control->SetEnabled(enable);
}

} // namespace

// Only the link and the upload button are routed here; Notify handles the scan, delete and clear
// buttons before the map is consulted.
DUI_BEGIN_MESSAGE_MAP(ContentRescan, ContentBase)
DUI_ON_MSGTYPE(DUI_MSGTYPE_LINK, ContentRescan::OnLink)
DUI_ON_CLICK_CTRNAME("ButtonUpload", ContentRescan::OnSubmitClick)
DUI_END_MESSAGE_MAP()

ContentRescan::ContentRescan(WindowTask *pTask) : ContentResult(pTask) { m_nXmlId = 617; }

// The scan thread is stopped first, so that it is no longer running when the lists it feeds are
// dropped.
ContentRescan::~ContentRescan() {
  StopScanThread(m_scanner, m_scanThread);
  DropBatchAtEnd(m_lsResult, m_mapRoomPapers);
}

// A negative result of the base is passed on before any control is looked up.
int ContentRescan::CreateContent(CContainerUI *pParent) {
  if (const int created = ContentBase::CreateContent(pParent); created < 0)
    return created;
  m_scanner.Init(FindIn<CComboUI>(*this, "ComboDevice"));
  m_pComboRoom = FindIn<CComboUI>(*this, "ComboRoom");
  m_pComboCheck = FindIn<CComboUI>(*this, "ComboCheck");
  m_pButtonScan = FindIn<CButtonUI>(*this, "ButtonScan");
  m_pButtonUpload = FindIn<CButtonUI>(*this, "ButtonUpload");
  m_pListResult = CreateResultViews();
  m_pLabelScan = FindIn<CLabelUI>(*this, "LabelScan");
  m_pLabelUpload = FindIn<CLabelUI>(*this, "LabelUpload");
  m_pLabelDoneAndTotal = FindIn<CLabelUI>(*this, "LabelDoneAndTotal");
  m_pLabelKps = FindIn<CLabelUI>(*this, "LabelKps");
  m_pLabelKpsView = FindIn<CLabelUI>(*this, "LabelKpsView");
  return 0;
}

// Returns true even when the workers or the editor fail to start. The page is then open, but its
// exams are not loaded and the rate timer does not run.
bool ContentRescan::Activate() {
  ContentBase::Activate();
  if (StartWorkers(false) < 0 || (m_pEditor && m_pEditor->Attach() < 0)) {
    ::MessageBox(m_hWnd, m_strMessage.c_str(), "错误", MB_ICONERROR);
    return true;
  }
  if (m_pEditor)
    m_pEditor->Reset();
  EnableControl(m_pButtonScan, false);
  EnableControl(m_pButtonUpload, false);
  m_pEditRow = nullptr;
  LoadExams(1);
  m_bRevertingCheck = 0;
  // Zeroed before the one-second timer starts, so bytes sent before this activation do not count
  // in the first rate.
  g_nUploadedBytes = 0;
  ::SetTimer(m_hWnd, kRateTimer, 1000, nullptr);
  return true;
}

// -1 refuses the page switch and leaves everything running. Otherwise the timer and the workers
// stop before the papers are cleared and the editor is detached; Activate starts them again.
int ContentRescan::Deactivate() {
  if (!MayLeaveScanPage(IsScanRunning(), m_nBusy & 0x2, CountPapers()))
    return -1;
  ::KillTimer(m_hWnd, kRateTimer);
  // A worker may still hold a paper: the workers end before the papers go.
  StopWorkers();
  ClearResults(0, 0);
  if (m_pEditor)
    m_pEditor->Detach();
  ContentBase::Deactivate();
  return 0;
}

// The scan thread ends before the base class takes down what it shares with the page.
int ContentRescan::ShutDown() {
  StopScanThread(m_scanner, m_scanThread);
  return ContentResult::ShutDown();
}

// The scan button's tag holds the state, 1 while a scan runs; without the button the answer is
// false.
bool ContentRescan::IsScanRunning() const { return m_pButtonScan && m_pButtonScan->GetTag() == 1; }

// Filed and unfiled papers together: 30 in the room map and 2 in m_lsResult give 32. Both sizes
// are read under one lock, so a paper moving between them is not miscounted.
std::size_t ContentRescan::CountPapers() {
  const DataLock lock(m_hmData);
  return m_mapRoomPapers.size() + m_lsResult.size();
}

// Brings the page back to an empty list. The editor is reset before ClearResults, because it may
// still show one of the papers that go.
void ContentRescan::OnCourseListLoaded() {
  if (m_pEditor) {
    m_pEditor->Reset();
    if (CControlUI *container = FindSubControl("PanelEditor"))
      container->SetVisible(false);
  }
  if (m_pListResult)
    m_pListResult->SetVisible(true);
  // The casts give the braced list a single element type; with mixed pointer types the loop would
  // not compile.
  for (CControlUI *control :
       {static_cast<CControlUI *>(m_pButtonScan), static_cast<CControlUI *>(m_pButtonUpload),
        FindSubControl("ButtonDelete"), FindSubControl("ButtonClear")})
    EnableControl(control, false);
  ClearResults(0, 0);
}

// Empties the page first, then calls ClearResults again with the reload flag and the course's
// category.
void ContentRescan::OnCourseSelected(int nArtCategory) {
  OnCourseListLoaded();
  ClearResults(1, nArtCategory);
}

// wParam carries the combo and lParam the index wanted. The base class handles the change when the
// list has rows; with none there is nothing to lose and the choice is made at once.
LRESULT ContentRescan::OnConfirmClear(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL &bHandled) {
  bHandled = TRUE;
  auto *combo = reinterpret_cast<CComboUI *>(wParam);
  if (!combo)
    return 0;
  if (m_pListResult && m_pListResult->GetCount() > 0)
    return ContentBase::OnConfirmClear(uMsg, wParam, lParam, bHandled);
  // DuiLib ignores the selection of an item already selected, so going through -1 makes the same
  // index count as a change.
  combo->SelectItem(-1, false);
  combo->SelectItem(static_cast<int>(lParam), false);
  return 0;
}

// Clicks on these three buttons return here and never reach NotifyPump; everything else, the
// upload button included, goes through the message map.
void ContentRescan::Notify(TNotifyUI &msg) {
  if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender) {
    const std::string name = msg.pSender->GetName();
    if (name == "ButtonScan") {
      StartScan();
      return;
    }
    if (name == "ButtonDelete") {
      DeleteChecked();
      return;
    }
    if (name == "ButtonClear") {
      ClearAll();
      return;
    }
  }
  NotifyPump(msg);
}

// The page's own messages come first, then the scanner's, then the base class's. A timer message
// therefore never reaches the scanner; OnTimer passes foreign timers to the base itself.
BOOL ContentRescan::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                         LRESULT &lResult, DWORD dwMsgMapID) {
  if (dwMsgMapID != 0)
    return FALSE;
  BOOL handled = TRUE;
  switch (uMsg) {
  case WM_TIMER:
    lResult = OnTimer(uMsg, wParam, lParam, handled);
    return TRUE;
  case WM_SCAN_FINISHED:
    lResult = OnScanFinished(wParam, lParam);
    return TRUE;
  default:
    break;
  }
  if (m_scanner.ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID))
    return TRUE;
  return ContentResult::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
}

LRESULT ContentRescan::OnTimer(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL &bHandled) {
  if (wParam != kRateTimer)
    return ContentBase::OnTimer(uMsg, wParam, lParam, bHandled);
  bHandled = TRUE;
  TickUploadRate(m_nRateTicks, m_pLabelKps, m_pLabelKpsView);
  return 0;
}

// In check mode 2, 12 sheets against 40 rows show as "12/40", in the other modes as "12". The
// total is the list's row count, so rows of papers outside the rescan list are in it.
int ContentRescan::ShowProgress(int nSheets, int nUploadedPapers) {
  const auto scanned = static_cast<unsigned>(nSheets);
  char text[64];
  if (m_nCheckMode == 2)
    std::snprintf(text, sizeof text, "%u/%u", scanned,
                  static_cast<unsigned>(m_pListResult ? m_pListResult->GetCount() : 0));
  else
    std::snprintf(text, sizeof text, "%u", scanned);
  if (m_pLabelScan)
    m_pLabelScan->SetText(text);
  if (m_pLabelUpload)
    m_pLabelUpload->SetText(std::to_string(static_cast<unsigned>(nUploadedPapers)).c_str());
  // Two zeros, as after a clear, set the labels without refreshing the rows.
  if (nSheets != 0 || nUploadedPapers != 0)
    RefreshRows();
  return 0;
}
