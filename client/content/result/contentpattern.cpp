// The paper-scan page's life: its controls, activation and leaving, the exam, course and
// check-mode changes, the device-dependent options, its notifications and key commands.
#include <content/controlstate.h>
#include <content/result/contentpattern.h>

#include <applogger.h>
#include <clipboardtext.h>
#include <content/result/dlgreview.h>
#include <content/result/examnoeditor.h>
#include <content/result/paneleditor.h>
#include <globals.h>
#include <windowmessages.h>

#include <ui/key_state.h>
#include <ui/markup_text.h>

#include <win/desktop.h>
#include <win/message_queue.h>
#include <win/sync.h>
#include <win/thread.h>
#include <win/timer.h>

using namespace DuiLib;

namespace {

constexpr int kExamNoEditorSkin = 616;
// The virtual-key code of the C key, equal to the letter's ASCII value.
constexpr WPARAM kKeyC = 67;
// The two scanners whose options interlock or whose driver is checked.
constexpr char kInterlockedDevice[] = "Canon DR-G2090 TWAIN";
// Looked for anywhere in the device name, while the name above must match in full.
constexpr char kVendorDevice[] = "HUAGOSCAN";

// Null both when the name is not found and when the control is of another type, so one test covers
// the two cases.
template <class T> T *FindIn(ContentBase &page, const char *name) {
  return dynamic_cast<T *>(page.FindSubControl(name));
}

} // namespace

// ComboCheck may report a choice as either of two message types, so both lead to one handler.
// Delete, clear, template check and the list's links are missing here because Notify takes them
// first.
DUI_BEGIN_MESSAGE_MAP(ContentPattern, ContentBase)
DUI_ON_CLICK_CTRNAME("ButtonScan", ContentPattern::OnScanClick)
DUI_ON_CLICK_CTRNAME("ButtonUpload", ContentPattern::SubmitBatch)
DUI_ON_CLICK_CTRNAME("ButtonAbsent", ContentPattern::OnAbsentClick)
DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_ITEMSELECT, "ComboCheck", ContentPattern::OnCheckModeSelect)
DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_SELECTCHANGED, "ComboCheck", ContentPattern::OnCheckModeSelect)
DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_SELECTCHANGED, "CheckReview", ContentPattern::OnReviewOption)
DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_SELECTCHANGED, "CheckConf", ContentPattern::OnConfOption)
DUI_ON_CLICK_CTRNAME("CheckRepeat", ContentPattern::OnRepeatOption)
DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_ITEMSELECT, "ComboDevice", ContentPattern::OnDeviceSelect)
DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_ITEMSELECT, "ComboScanMode", ContentPattern::OnScanModeSelect)
DUI_END_MESSAGE_MAP()

ContentPattern::ContentPattern(WindowTask *pTask) : ContentResult(pTask) { m_nXmlId = 611; }

// What runs ends before what it may use: recovery and scan first, then the driver checks, then the
// preview, and the papers last.
ContentPattern::~ContentPattern() {
  StopRecovery();
  StopScanThread(m_scanner, m_scanThread);
  for (HANDLE thread : m_vecDriverThreads) {
    // Waits without a limit, so a driver check that is still running holds up the destruction
    // until it ends.
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
  CloseReview();
  DropBatchAtEnd(m_lsResult, m_mapRoomPapers);
}

// The base has to build the controls first, as the lookups below search them. A control that is
// absent leaves its member null, which the handlers test before use.
int ContentPattern::CreateContent(CContainerUI *pParent) {
  if (const int created = ContentBase::CreateContent(pParent); created < 0)
    return created;
  m_scanner.Init(FindIn<CComboUI>(*this, "ComboDevice"));

  m_pComboRoom = FindIn<CComboUI>(*this, "ComboRoom");
  m_pComboScanMode = FindIn<CComboUI>(*this, "ComboScanMode");
  m_pCheckAuto = FindIn<COptionUI>(*this, "CheckAuto");
  m_pCheckExamNo = FindIn<COptionUI>(*this, "CheckExamNo");
  m_pCheckReview = FindIn<COptionUI>(*this, "CheckReview");
  m_pCheckRepeat = FindIn<COptionUI>(*this, "CheckRepeat");
  m_pCheckConf = FindIn<COptionUI>(*this, "CheckConf");
  m_pButtonScan = FindIn<CButtonUI>(*this, "ButtonScan");
  m_pButtonUpload = FindIn<CButtonUI>(*this, "ButtonUpload");
  m_pButtonCheckTemplate = FindIn<CButtonUI>(*this, "ButtonCheckTemplate");
  m_pComboCheck = FindIn<CComboUI>(*this, "ComboCheck");
  m_pListResult = CreateResultViews();
  // The skin lists the modes; the first is the default.
  for (CComboUI *combo : {m_pComboCheck, m_pComboScanMode})
    if (combo && combo->GetCurSel() < 0 && combo->GetCount() > 0)
      combo->SelectItem(0, false, false);
  if (auto *container = FindIn<CContainerUI>(*this, "ExamNoEditor")) {
    // The container owns the editor from Init on, whether it was built or not.
    auto *editor = new ExamNoEditor;
    // A failed Init leaves m_pExamNoEditor null, and the page goes on without this editor.
    if (editor->Init(container, kExamNoEditorSkin) == 0)
      m_pExamNoEditor = editor;
  }

  m_pLabelScan = FindIn<CLabelUI>(*this, "LabelScan");
  m_pLabelUpload = FindIn<CLabelUI>(*this, "LabelUpload");
  m_pLabelDoneAndTotal = FindIn<CLabelUI>(*this, "LabelDoneAndTotal");
  m_pLabelKps = FindIn<CLabelUI>(*this, "LabelKps");
  m_pLabelKpsView = FindIn<CLabelUI>(*this, "LabelKpsView");

  QueryPendingUploads();
  StartDriverCheck();
  return 0;
}

// Start-up shared by Activate (true) and ActivateBase (false); the latter stops once the timer
// runs, without preview or pending-upload query. A failed step is told by message box and not by
// the result, which is 0 on every path.
int ContentPattern::ActivateSteps(bool bPaperScan) {
  ContentBase::Activate();
  if (StartWorkers(!bPaperScan) < 0 || (m_pEditor && m_pEditor->Attach() < 0)) {
    ::MessageBox(m_hWnd, m_strMessage.c_str(), "错误", MB_ICONERROR);
    return 0;
  }
  if (m_pEditor)
    m_pEditor->Reset();
  if (m_pExamNoEditor) {
    if (m_pExamNoEditor->Attach() < 0) {
      ::MessageBox(m_hWnd, m_strMessage.c_str(), "错误", MB_ICONERROR);
      return 0;
    }
    m_pExamNoEditor->Clear();
  }
  EnableControl(m_pButtonScan, false);
  EnableControl(m_pButtonCheckTemplate, false);
  EnableControl(m_pButtonUpload, false);
  m_pEditRow = nullptr;
  LoadExams(1);
  // While this flag is set, OnCheckModeSelect ignores changes, so an activation must begin with it
  // cleared.
  m_bRevertingCheck = 0;
  // Zeroed before the one-second timer starts, so the count begins with this activation.
  g_nUploadedBytes = 0;
  ::SetTimer(m_hWnd, kRateTimer, 1000, nullptr);
  if (!bPaperScan)
    return 0;
  OpenReview();
  QueryPendingUploads();
  return 0;
}

bool ContentPattern::Activate() {
  ActivateSteps(true);
  return true;
}

int ContentPattern::ActivateBase() { return ActivateSteps(false); }

// Leaves the page, or returns -1 when MayLeaveScanPage refuses; by then the recovery has been
// stopped but papers, workers and preview are untouched. bPaperScan adds the steps that belong to
// the paper-scan page alone.
int ContentPattern::DeactivateSteps(bool bPaperScan) {
  StopRecovery();
  const std::size_t papers = CountPapers();
  if (!MayLeaveScanPage(IsScanRunning(), m_nBusy & 0x2, papers))
    return -1;
  if (papers > 0 && bPaperScan && m_nScanState == 1)
    m_scanner.Stop();
  ::KillTimer(m_hWnd, kRateTimer);
  // The preview reads the pipeline's list under its lock, and a worker may still hold a
  // paper: both end before the papers go.
  CloseReview();
  StopWorkers();
  ClearResults(0, 0);
  // The papers took their cache copies with them; sheets not yet recovered stay.
  if (bPaperScan)
    ReleaseTempCache();
  if (m_pEditor)
    m_pEditor->Detach();
  if (m_pExamNoEditor)
    m_pExamNoEditor->Detach();
  // The base page was the first to be activated and is the last to be left.
  ContentBase::Deactivate();
  return 0;
}

int ContentPattern::Deactivate() { return DeactivateSteps(true); }

int ContentPattern::DeactivateBase() { return DeactivateSteps(false); }

// The destructor stops the recovery, the scan thread and the preview once more, so each of these
// steps has to bear a second call.
int ContentPattern::ShutDown() {
  StopRecovery();
  StopScanThread(m_scanner, m_scanThread);
  CloseReview();
  return ContentResult::ShutDown();
}

// Adds the map's entries and the list's papers under one hold of the mutex, so no thread that
// respects it can change either between the two reads. Without a mutex it counts unlocked.
std::size_t ContentPattern::CountPapers() {
  if (m_hmData)
    WaitForSingleObject(m_hmData, INFINITE);
  const std::size_t count = m_mapRoomPapers.size() + m_lsResult.size();
  if (m_hmData)
    ReleaseMutex(m_hmData);
  return count;
}

// The button's tag is the record of the scan: 1 means running. Without the button the answer is
// false.
bool ContentPattern::IsScanRunning() const { return m_pButtonScan && m_pButtonScan->GetTag() == 1; }

int ContentPattern::RowCount() const { return m_pListResult ? m_pListResult->GetCount() : 0; }

// The cast is there because FindSubControl is not const; nothing is changed. With no device
// selected the name is empty and matches neither of the two device names.
std::string ContentPattern::DeviceName() const {
  auto *combo =
      dynamic_cast<CComboUI *>(const_cast<ContentPattern *>(this)->FindSubControl("ComboDevice"));
  if (!combo || combo->GetCurSel() < 0)
    return std::string();
  CControlUI *item = combo->GetItemAt(combo->GetCurSel());
  return item ? std::string(item->GetText()) : std::string();
}

// Puts the page back to its empty state: editors hidden, list visible, buttons off, papers
// dropped. OnCourseSelected begins with it too, so changes here affect both events.
void ContentPattern::OnCourseListLoaded() {
  if (m_pEditor) {
    m_pEditor->Reset();
    if (CControlUI *container = FindSubControl("PanelEditor"))
      container->SetVisible(false);
  }
  if (m_pExamNoEditor) {
    m_pExamNoEditor->Clear();
    if (CControlUI *container = FindSubControl("ExamNoEditor"))
      container->SetVisible(false);
  }
  if (m_pListResult)
    m_pListResult->SetVisible(true);
  // The casts give the list one element type, since the button members and FindSubControl differ
  // in theirs.
  for (CControlUI *control :
       {static_cast<CControlUI *>(m_pButtonScan), static_cast<CControlUI *>(m_pButtonCheckTemplate),
        static_cast<CControlUI *>(m_pButtonUpload), FindSubControl("ButtonDelete"),
        FindSubControl("ButtonClear")})
    EnableControl(control, false);
  if (m_pLabelDoneAndTotal)
    m_pLabelDoneAndTotal->SetText("0/0");
  ClearResults(0, 0);
}

// The results are cleared twice: plainly by the call below, then for the chosen course with its
// category. The counter is refreshed afterwards because the first step set it to "0/0".
void ContentPattern::OnCourseSelected(int nArtCategory) {
  OnCourseListLoaded();
  ClearResults(1, nArtCategory);
  UpdateDoneAndTotal();
  QueryPendingUploads();
}

// Serves two senders. A combo box in wParam asks to move to the index in lParam; a zero wParam
// comes from OnCheckModeSelect, when ComboCheck already shows the new mode, so a refusal there
// means putting the old one back.
LRESULT ContentPattern::OnConfirmClear(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL &bHandled) {
  bHandled = TRUE;
  if (auto *combo = reinterpret_cast<CComboUI *>(wParam)) {
    // Papers not shown (another room of the batch page) are lost by a change too.
    if (RowCount() > 0 || HoldsUnsavedBatch())
      return ContentBase::OnConfirmClear(uMsg, wParam, lParam, bHandled);
    // Nothing would be lost, so the choice is applied unasked. Clearing the selection first makes
    // it a change even for the same index.
    combo->SelectItem(-1, false);
    combo->SelectItem(static_cast<int>(lParam), false);
    return 0;
  }
  if (!m_pComboCheck)
    return 0;
  const int chosen = m_pComboCheck->GetCurSel();
  if (chosen < 0)
    return 0;
  // There are two modes, so the old one is 1 - chosen: 1 goes back to 0, and 0 to 1. The flag
  // makes OnCheckModeSelect ignore the event SelectItem raises, which would otherwise post this
  // question again.
  const auto putBack = [this, chosen] {
    m_bRevertingCheck = 1;
    const int old = 1 - chosen;
    m_pComboCheck->SelectItem(old, false);
    ShowRoomControls(old);
    m_bRevertingCheck = 0;
  };
  if (IsScanRunning()) {
    ::MessageBox(m_hWnd, "请先停止扫描", "提示", MB_OK);
    putBack();
    return 0;
  }
  // With no rows the new mode simply stands, and there is nothing to ask.
  if (RowCount() == 0)
    return 0;
  if (::MessageBox(m_hWnd, "是否清除数据", "询问", MB_YESNO) != IDYES) {
    putBack();
    return 0;
  }
  // Folder and room number belong to the batch being dropped. The mutex is given back before
  // ClearResults, which is called without it throughout these methods.
  if (m_hmData)
    WaitForSingleObject(m_hmData, INFINITE);
  m_strBatchFolder.clear();
  m_strRoomNo.clear();
  if (m_hmData)
    ReleaseMutex(m_hmData);
  ClearResults(0, 0);
  return 0;
}

// Index 1 shows the repeat option and the absent button; any other index, -1 included, hides them.
void ContentPattern::ShowRoomControls(int nCheckIndex) {
  const bool room = nCheckIndex == 1;
  if (m_pCheckRepeat)
    m_pCheckRepeat->SetVisible(room);
  if (CControlUI *absent = FindSubControl("ButtonAbsent"))
    absent->SetVisible(room);
}

void ContentPattern::OnCheckModeSelect(TNotifyUI &) {
  if (m_bRevertingCheck || !m_pComboCheck)
    return;
  // Posted, not called, so the question comes up after the combo box has finished with this
  // selection. The controls switch at once, and a refusal switches them back.
  PostMessage(m_hWnd, WM_CONFIRM_CLEAR, 0, 0);
  ShowRoomControls(m_pComboCheck->GetCurSel());
}

// The flag can change while the list is empty, so one setting holds for all rows in it. It is
// flipped, not read from the option, which has not yet toggled at this point.
void ContentPattern::OnRepeatOption(TNotifyUI &) {
  if (RowCount() == 0) {
    m_bRepeatCheck = !m_bRepeatCheck;
    return;
  }
  ::MessageBox(m_hWnd, "请先清空列表数据", "提示", MB_OK);
  // The click toggles the option after this returns: flipping it now keeps its state.
  if (m_pCheckRepeat)
    m_pCheckRepeat->Selected(!m_pCheckRepeat->IsSelected(), false);
}

// On the interlocked device this option and CheckConf exclude each other: the one turned on last
// wins, and OnConfOption does the same from the other side.
void ContentPattern::OnReviewOption(TNotifyUI &) {
  const bool review = IsSelected(m_pCheckReview);
  if (review && DeviceName() == kInterlockedDevice && m_pCheckConf)
    m_pCheckConf->Selected(false);
  if (!review) {
    // Hidden, not closed, so the same window can be shown when the option is turned on again.
    if (m_pReview)
      m_pReview->SetShow(false);
    return;
  }
  // Closed by the system's close: made anew while the page is active.
  if (m_hmData)
    OpenReview();
  if (m_pReview)
    m_pReview->SetShow(true);
}

void ContentPattern::OnConfOption(TNotifyUI &) {
  if (IsSelected(m_pCheckConf) && DeviceName() == kInterlockedDevice && m_pCheckReview)
    m_pCheckReview->Selected(false);
}

void ContentPattern::OnDeviceSelect(TNotifyUI &) {
  const std::string device = DeviceName();
  if (device == kInterlockedDevice) {
    // Under another device both may have been on. Neither choice is the later one here, so both go
    // off.
    if (IsSelected(m_pCheckConf) && IsSelected(m_pCheckReview)) {
      m_pCheckConf->Selected(false);
      m_pCheckReview->Selected(false);
    }
  } else if (device.find(kVendorDevice) != std::string::npos) {
    // Choosing this device repeats the check that CreateContent started.
    StartDriverCheck();
  }
}

void ContentPattern::OnScanModeSelect(TNotifyUI &) { QueryPendingUploads(); }

void ContentPattern::OnScanClick(TNotifyUI &) { StartScan(); }

void ContentPattern::OnAbsentClick(TNotifyUI &) { MarkAbsent(); }

// Takes the events the message map does not list, by control name, and passes the rest to
// NotifyPump. A link counts when its sender is a row of the result list; others go on.
void ContentPattern::Notify(TNotifyUI &msg) {
  if (msg.sType == DUI_MSGTYPE_LINK && m_pListResult && msg.pSender &&
      m_pListResult->GetItemIndex(msg.pSender) >= 0) {
    OnListLink(msg);
    return;
  }
  if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender) {
    const std::string name = msg.pSender->GetName().GetData();
    if (name == "ButtonDelete") {
      DeleteSelected();
      return;
    }
    if (name == "ButtonClear") {
      ClearAll();
      return;
    }
    if (name == "ButtonCheckTemplate") {
      CheckTemplate();
      return;
    }
  }
  // CountPapers is used, not RowCount, so papers filed by room but not listed also lock the scan
  // mode.
  if (msg.sType == DUI_MSGTYPE_DROPDOWN && msg.pSender &&
      msg.pSender->GetName() == "ComboScanMode" && CountPapers() > 0) {
    // The list is already open: it closes again, so no other mode can be picked.
    if (m_pComboScanMode)
      m_pComboScanMode->CloseDrop();
    ::MessageBox(m_hWnd, "请清空数据后再切换扫描模式", "提示", MB_OK);
    return;
  }
  NotifyPump(msg);
}

// The switch comes first, then the scanner, then the inherited handling. Each case returns TRUE,
// so these messages reach neither of the other two; a handler meant to share one would have to
// pass it on itself.
BOOL ContentPattern::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                          LRESULT &lResult, DWORD dwMsgMapID) {
  if (dwMsgMapID != 0)
    return FALSE;
  BOOL handled = TRUE;
  switch (uMsg) {
  case WM_TIMER:
    lResult = OnTimer(uMsg, wParam, lParam, handled);
    return TRUE;
  case WM_KEYDOWN:
    lResult = OnKeyDown(uMsg, wParam, lParam, handled);
    return TRUE;
  case WM_RECOVER_START:
    lResult = OnRecoverStart(uMsg, wParam, lParam, handled);
    return TRUE;
  case WM_RECOVER_CANCEL:
    lResult = OnRecoverCancel(wParam);
    return TRUE;
  case WM_SCAN_FINISHED:
    lResult = OnScanFinished(wParam, lParam);
    return TRUE;
  case WM_AUTO_SUBMIT:
    lResult = OnAutoSubmit(wParam, lParam);
    return TRUE;
  default:
    break;
  }
  if (m_scanner.ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID))
    return TRUE;
  return ContentResult::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
}

// Ctrl+C copies the selected row's columns 2 and 3 with two spaces between them: "1024" and "Name"
// give "1024  Name", and an empty name leaves "1024" alone.
LRESULT ContentPattern::OnKeyDown(UINT uMsg, WPARAM wParam, LPARAM, BOOL &bHandled) {
  bHandled = TRUE;
  // The 0x8000 bit of GetKeyState tells that Ctrl is held down; the low bit would tell its toggle
  // state.
  if (uMsg != WM_KEYDOWN || wParam != kKeyC || !(GetKeyState(VK_CONTROL) & 0x8000))
    return 0;
  if (!m_pListResult || !m_pListResult->IsVisible() || m_pListResult->GetCount() == 0 ||
      m_pListResult->GetCurSel() < 0)
    return 0;
  auto *row =
      dynamic_cast<CListTextElementUI *>(m_pListResult->GetItemAt(m_pListResult->GetCurSel()));
  if (!row)
    return 0;
  // The number and name as they are, without the list's markup.
  std::string text(DuiLib::StripMarkup(row->GetText(2)));
  const std::string name(DuiLib::StripMarkup(row->GetText(3)));
  if (!name.empty())
    text += "  " + name;
  CopyTextToClipboard(text.c_str());
  return 0;
}

// Does nothing while a preview exists, so callers may repeat it. The hook covers a window closed
// from outside, and its comparison keeps an older window's end from clearing the pointer to a
// newer one.
void ContentPattern::OpenReview() {
  if (m_pReview)
    return;
  auto *review = new DlgReview;
  review->SetGoneHook([this, review] {
    if (m_pReview == review)
      m_pReview = nullptr;
  });
  // The preview is handed the page, its review list and the mutex, so CloseReview has to run
  // before any of them goes. m_pReview is set after Open has succeeded.
  if (!review->Open(this, kReviewSkin, &m_lsReview, m_hmData))
    return;
  m_pReview = review;
  m_pReview->SetShow(IsSelected(m_pCheckReview));
}

void ContentPattern::CloseReview() {
  if (m_pReview)
    m_pReview->Close(); // its hook forgets it
  // Cleared here as well, so the pointer is null whether or not the hook has run by now.
  m_pReview = nullptr;
}
