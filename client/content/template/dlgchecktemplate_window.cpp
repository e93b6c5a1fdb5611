// The check dialog's window: opening and closing, its messages and title buttons, the sheet
// options, the move step edits and buttons, box selection and the loading overlay.
#include "dlgchecktemplate.h"

#include "templatescrollbar.h"

#include <content/contentbase.h>
#include <content/loadingoverlay.h>
#include <settings.h>
#include <texthelpers.h>
#include <windowmessages.h>

#include <control/controldrawer.h>

#include <ui/button.h>
#include <ui/edit.h>
#include <ui/paint_manager.h>
#include <ui/screen_metrics.h>

#include <win/desktop.h>
#include <win/message_queue.h>
#include <win/sync.h>
#include <win/thread.h>
#include <win/timer.h>

#include <cstdint>
#include <cstdlib>

using namespace DuiLib;

namespace {

// One wheel message moves this far, however large its delta is.
constexpr int kWheelStep = 50;
constexpr int kBarsBelowTop = 116; // title, tool and bottom bars
constexpr int kBarsBeside = 4;

COptionUI *OptionOf(TNotifyUI &msg) {
  return static_cast<COptionUI *>(msg.pSender->GetInterface(DUI_CTR_OPTION));
}

// The step edits keep at most four characters: a leading '-', digits 1-9 unless the text
// starts with '0', a '0' second unless the text starts with '0' or '-', zeros from the third
// place on.
std::string StepText(const std::string &typed) {
  std::string kept;
  const bool leadingZero = !typed.empty() && typed[0] == '0';
  const bool leadingMinus = !typed.empty() && typed[0] == '-';
  // The limit counts typed characters, dropped ones included, so "a1234" gives "123". Other
  // results: "-05" gives "-5", "05" gives "0" and "1a2" gives "12".
  for (std::size_t i = 0; i < typed.size() && i < 4; ++i) {
    const char c = typed[i];
    if (i == 0 && c == '-')
      kept += c;
    else if (c >= '1' && c <= '9' && (i == 0 || !leadingZero))
      kept += c;
    else if (c == '0' && (i == 0 || i >= 2 || (!leadingZero && !leadingMinus)))
      kept += c;
  }
  return kept;
}

} // namespace

// Opens the dialog and stays in ShowModal until it closes, so the caller gets the object back
// after the user is done. The members are filled by the other constructor first, as the window's
// messages use them as soon as it exists. If the window cannot be created, the constructor just
// returns.
DlgCheckTemplate::DlgCheckTemplate(ContentBase *opener, ControlScanner *scanner, std::string examId,
                                   std::string courseId, std::string templateId,
                                   std::string dataDir)
    : DlgCheckTemplate(NoWindow{}, opener, scanner, std::move(examId), std::move(courseId),
                       std::move(templateId), std::move(dataDir)) {
  HWND owner = opener && opener->GetManager() ? opener->GetManager()->GetPaintWindow() : nullptr;
  if (Create(owner, _T("校验模板"), UI_WNDSTYLE_FRAME & ~WS_MAXIMIZEBOX,
             WS_EX_APPWINDOW | WS_EX_WINDOWEDGE, 0, 0))
    ShowModal();
}

// Fills the members and opens no window, so m_hWnd and the control pointers are not set up here.
DlgCheckTemplate::DlgCheckTemplate(NoWindow, ContentBase *opener, ControlScanner *scanner,
                                   std::string examId, std::string courseId, std::string templateId,
                                   std::string dataDir)
    : m_pOpener(opener), m_pScanner(scanner), m_strExamId(std::move(examId)),
      m_strCourseId(std::move(courseId)), m_strTemplateId(std::move(templateId)),
      m_strDataDir(std::move(dataDir)) {}

DlgCheckTemplate::~DlgCheckTemplate() {
  // A job's UI steps see the window closed and skip; the wait serves their hand-offs.
  for (HANDLE job : m_lstJobs) {
    // The handle of a finished job is signalled, so its wait returns at once, but it still has to
    // be closed.
    WaitForSingleObject(job, INFINITE);
    CloseHandle(job);
  }
}

// Runs body on a thread of its own. The count goes up before the thread exists; raised later, it
// could be lowered by a quick body first, or read as idle while a body is about to run. If no
// thread could be made, the count is taken back and body does not run.
void DlgCheckTemplate::StartJob(std::function<void()> body) {
  ++m_nJobs;
  HANDLE job = CreateThread([this, body = std::move(body)] {
    body();
    --m_nJobs;
    return DWORD{0};
  });
  if (job)
    m_lstJobs.push_back(job);
  else
    --m_nJobs;
}

// Runs call on the UI thread, or drops it when the window has closed. m_bOpen is tested inside the
// handed over function, on the thread that changes it. Callers pass lambdas that refer to their
// own locals, so this must not return before the call has run.
void DlgCheckTemplate::OnUi(const std::function<void()> &call) {
  InvokeOnUiThread([&] {
    if (m_bOpen)
      call();
  });
}

void DlgCheckTemplate::InitWindow() {
  m_bOpen = true;
  // Centred across, 60 pixels below the middle.
  const RECT rc = GetWindowRect();
  const int width = rc.right - rc.left;
  const int height = rc.bottom - rc.top;
  // With a full-screen area of 1920 by 1040 and a window of 1200 by 800 the corner lands at (360,
  // 180).
  MoveWindow((GetSystemMetrics(SM_CXFULLSCREEN) - width) / 2,
             (GetSystemMetrics(SM_CYFULLSCREEN) - height) / 2 + 60, width, height, false);

  // A control that is absent or of another class leaves a null pointer here.
  m_pPageArea = dynamic_cast<CContainerUI *>(m_PaintManager.FindControl(_T("LayoutImagePage")));
  m_pOptionFront = dynamic_cast<COptionUI *>(m_PaintManager.FindControl(_T("OptionFront")));
  m_pOptionBack = dynamic_cast<COptionUI *>(m_PaintManager.FindControl(_T("OptionBack")));
  m_pEditX = dynamic_cast<CEditUI *>(m_PaintManager.FindControl(_T("EditX")));
  m_pEditY = dynamic_cast<CEditUI *>(m_PaintManager.FindControl(_T("EditY")));

  std::int32_t rotate = 0;
  // A value that is missing or has the wrong size is written back as 0, so later runs find one.
  // With 0 the rotate box is disabled; any other value leaves it as the layout has it.
  if (ReadRegistryValue("IsRotate", &rotate, sizeof(rotate)) != sizeof(rotate)) {
    rotate = 0;
    WriteRegistryValue("IsRotate", &rotate, sizeof(rotate));
  }
  if (rotate == 0)
    if (CControlUI *check = m_PaintManager.FindControl(_T("CheckRotate")))
      check->SetEnabled(false);
}

// Sees the window's messages ahead of the base class and handles the close command, the dialog's
// own messages and its two timers.
LRESULT DlgCheckTemplate::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // Windows uses the low four bits of the command itself, hence the mask. Swallowing the command
  // leaves closing to TitleShut, which first makes sure that no job is running.
  if (uMsg == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE)
    return 0;
  if (uMsg == WM_CHECK_INIT || uMsg == WM_BOX_SELECTED) {
    // Posted to the window: they reach the filter here rather than as input.
    bool handled = false;
    return MessageHandler(uMsg, wParam, lParam, handled);
  }
  if (uMsg == WM_TIMER && wParam == kLayoutTimer) {
    OnLayoutTimer();
    return 0;
  }
  // After a resize only the scroll ranges are out of date. Unlike the layout timer this one leaves
  // m_bBusy alone, so it cannot release a zoom or turn that is still being laid out.
  if (uMsg == WM_TIMER && wParam == kRangeTimer) {
    KillTimer(m_hWnd, kRangeTimer);
    UpdateScrollRange();
    return 0;
  }
  if (uMsg == WM_BOX_CONTENT) {
    // The page-identification writer asks for the text its box stands for.
    if (auto *text = reinterpret_cast<std::string *>(wParam)) {
      const auto found = m_mapPageIdContent.find(static_cast<PageKey>(lParam));
      if (found != m_mapPageIdContent.end())
        *text += found->second;
    }
    return 0;
  }
  return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
}

LRESULT DlgCheckTemplate::ResponseDefaultKeyEvent(WPARAM wParam) {
  return wParam == VK_ESCAPE ? 1 : 0;
}

LRESULT DlgCheckTemplate::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool &bHandled) {
  switch (uMsg) {
  case WM_KEYDOWN:
    // Escape is consumed here and does not get to the base class.
    if (wParam == VK_ESCAPE) {
      bHandled = true;
      return 1;
    }
    break;
  case WM_RBUTTONDOWN:
  case WM_RBUTTONUP:
    bHandled = true;
    return 1;
  case WM_MOUSEWHEEL:
    if (m_pScrollV) {
      // The wheel delta is the signed high word, and the cast to short restores its sign: 0xFF88
      // becomes -120. From position 200 a turn up leads to 150 and a turn down to 250.
      const auto delta = static_cast<short>((wParam >> 16) & 0xFFFF);
      const int position = m_pScrollV->GetScrollPos() + (delta > 0 ? -kWheelStep : kWheelStep);
      m_pScrollV->SetScrollPos(position); // kept inside the range by the bar
      SendButtonUp(m_pScrollV);
    }
    bHandled = true;
    return 0;
  case WM_BOX_SELECTED:
    OnBoxSelected(reinterpret_cast<ControlDrawer *>(wParam));
    bHandled = true;
    return 0;
  case WM_CHECK_INIT:
    // Selecting the option notifies, and SwitchSide then shows the front. If the template is still
    // loading, ShowSide finds no page yet, and FinishPages shows the front once the pages are
    // built, so either order works.
    if (m_pOptionFront)
      m_pOptionFront->Selected(true);
    bHandled = true;
    return 0;
  default:
    break;
  }
  return WindowImplBase::MessageHandler(uMsg, wParam, lParam, bHandled);
}

void DlgCheckTemplate::OnFinalMessage(HWND hWnd) {
  // From here on OnUi drops the steps of jobs that are still running.
  m_bOpen = false;
  WindowImplBase::OnFinalMessage(hWnd);
}

// Sends each notification to its handler by type and control name, so the names must match the
// layout's. A notification without a sender gets an empty name, which matches no control; the
// handlers that use msg.pSender therefore need no test for null.
void DlgCheckTemplate::Notify(TNotifyUI &msg) {
  const std::string name = msg.pSender ? msg.pSender->GetName() : std::string();
  const std::string &type = msg.sType;
  if (type == DUI_MSGTYPE_WINDOWINIT)
    return OnWindowInit();
  if (type == DUI_MSGTYPE_CLICK &&
      (name == "TitleShut" || name == "TitleMax" || name == "TitleRest" || name == "TitleMin"))
    return OnTitleButton(msg);
  if (type == DUI_MSGTYPE_SELECTCHANGED && (name == "OptionFront" || name == "OptionBack"))
    return SwitchSide(msg);
  if (type == DUI_MSGTYPE_TEXTCHANGED && (name == "EditX" || name == "EditY"))
    return OnEditStep(msg);
  if (type == DUI_MSGTYPE_SCROLL)
    return OnScroll(msg);
  // The names below are tested for clicks only, as the other types have been dealt with by now.
  if (type != DUI_MSGTYPE_CLICK)
    return;
  if (name == "ButtonZoomOut" || name == "ButtonZoomIn")
    OnZoomButton(&msg);
  else if (name == "ButtonLeft" || name == "ButtonRight")
    OnRotateButton(msg);
  else if (name == "CheckColour")
    OnCheckColour(msg);
  else if (name == "CheckRotate")
    OnCheckRotate(msg);
  else if (name == "CheckRed")
    OnCheckRed(msg);
  else if (name == "CheckSingle")
    OnCheckSingle(msg);
  else if (name == "ButtonFit" || name == "ButtonFitOriginal")
    OnFitButton(msg);
  else if (name == "ButtonUpX" || name == "ButtonDownX" || name == "ButtonUpY" ||
           name == "ButtonDownY")
    OnMoveStep(msg);
  else if (name == "ButtonScan")
    StartScan(msg);
  else if (name == "ButtonSave")
    StartSave(msg);
  else if (name == "ButtonMove")
    OnMoveAll(msg);
  else if (name == "ButtonReset")
    OnReset(msg);
}

void DlgCheckTemplate::OnTitleButton(TNotifyUI &msg) {
  const std::string name = msg.pSender->GetName();
  auto show = [this](const char *control, bool visible) {
    if (CControlUI *button = m_PaintManager.FindControl(control))
      button->SetVisible(visible);
  };
  if (name == "TitleShut") {
    // A job still works on the pages and the dialog's lists: it must end first.
    if (!JobsRunning())
      Close(1);
  } else if (name == "TitleMax") {
    // Kept before the move, because TitleRest returns the window to this rectangle.
    m_rcRestored = GetWindowRect();
    MoveWindow(GetWorkArea());
    show("TitleMax", false);
    show("TitleRest", true);
    const RECT rc = GetWindowRect();
    PlaceScrollBars(rc.right - kBarsBeside, rc.bottom - kBarsBelowTop);
  } else if (name == "TitleRest") {
    MoveWindow(m_rcRestored);
    show("TitleRest", false);
    show("TitleMax", true);
    const RECT rc = GetWindowRect();
    // A restored window of 1200 by 800 gives the bars an area of 1196 by 684.
    PlaceScrollBars(rc.right - rc.left - kBarsBeside, rc.bottom - rc.top - kBarsBelowTop);
  } else if (name == "TitleMin") {
    Minimize();
  }
}

// Width and height are those of the page area, not of the window: 1196 by 684 puts the horizontal
// bar at y 674 and the vertical one at x 1186. The ranges wait for the timer, since the image has
// not been laid out at the new size yet. Before any pages exist there are no bars to move;
// FinishPages later places them by the area's size.
void DlgCheckTemplate::PlaceScrollBars(int width, int height) {
  if (!m_pScrollH || !m_pScrollV)
    return;
  m_pScrollH->SetFixedXY(SIZE{0, height - 10});
  m_pScrollH->SetFixedWidth(width);
  m_pScrollV->SetFixedXY(SIZE{width - 10, 0});
  m_pScrollV->SetFixedHeight(height);
  SetTimer(m_hWnd, kRangeTimer, kLayoutDelayMilliseconds, nullptr);
}

void DlgCheckTemplate::OnWindowInit() {
  m_strMessage.clear();
  ShowLoading(0, "正在获取模板信息");
  // The template is loaded on the job's thread, so the window can paint its loading text
  // meanwhile. On failure the message is shown and no pages are built.
  StartJob([this] {
    std::shared_ptr<StoredTemplate> loaded = std::make_shared<StoredTemplate>(LoadThread2());
    OnUi([&] {
      ShowLoading(-1, nullptr);
      if (loaded->result < 0) {
        MessageBox(m_hWnd, loaded->message.c_str(), "错误", MB_ICONERROR);
        return;
      }
      BuildStoredPages(loaded->pages);
      // The members are passed in so that the check boxes take over their state.
      ShowOptions(m_bColorScan, m_bRotateBack, m_bRedSheet, m_bSingleSided);
    });
    // Runs on the job's thread after the UI step has returned, and only for a template that was
    // loaded.
    if (loaded->result >= 0)
      SendTemplateToOpener(loaded->configText);
  });
  ::PostMessage(m_hWnd, WM_CHECK_INIT, 0, 0);
}

void DlgCheckTemplate::ShowOptions(bool colorScan, bool rotateBack, bool redSheet,
                                   bool singleSided) {
  SetOptions(colorScan, rotateBack, redSheet, singleSided);
  const std::pair<const char *, bool> checks[] = {{"CheckColour", colorScan},
                                                  {"CheckRotate", rotateBack},
                                                  {"CheckRed", redSheet},
                                                  {"CheckSingle", singleSided}};
  // The second argument keeps Selected from notifying, so setting the boxes is not taken for a
  // user's change.
  for (const auto &[name, on] : checks)
    if (auto *check = dynamic_cast<COptionUI *>(m_PaintManager.FindControl(name)))
      check->Selected(on, false);
}

void DlgCheckTemplate::OnCheckColour(TNotifyUI &msg) {
  // The click notification comes before the check box changes state.
  m_bColorScan = !OptionOf(msg)->IsSelected();
}

void DlgCheckTemplate::OnCheckRed(TNotifyUI &msg) { m_bRedSheet = !OptionOf(msg)->IsSelected(); }

// Rotating and single-sided exclude each other: switching one on clears the other's member and
// box, while switching it off leaves the other alone.
void DlgCheckTemplate::OnCheckRotate(TNotifyUI &msg) {
  m_bRotateBack = !OptionOf(msg)->IsSelected();
  if (!m_bRotateBack)
    return;
  m_bSingleSided = false;
  if (auto *single = dynamic_cast<COptionUI *>(m_PaintManager.FindControl(_T("CheckSingle"))))
    single->Selected(false, false);
}

void DlgCheckTemplate::OnCheckSingle(TNotifyUI &msg) {
  m_bSingleSided = !OptionOf(msg)->IsSelected();
  // The counterpart of OnCheckRotate; the rotate box is cleared without a notification.
  if (!m_bSingleSided)
    return;
  m_bRotateBack = false;
  if (auto *rotate = dynamic_cast<COptionUI *>(m_PaintManager.FindControl(_T("CheckRotate"))))
    rotate->Selected(false, false);
}

void DlgCheckTemplate::OnEditStep(TNotifyUI &msg) {
  auto *edit = static_cast<CEditUI *>(msg.pSender->GetInterface(DUI_CTR_EDIT));
  // A tag other than 0 means that this handler is already at work on the edit, so the notification
  // raised by its own SetText ends here.
  if (!edit || edit->GetTag() != 0)
    return;
  edit->SetTag(1); // the rewrite below notifies again
  const std::string text = StepText(edit->GetText().c_str());
  if (text != std::string(edit->GetText()))
    edit->SetText(text.c_str());
  // SetText may have moved the caret; it goes to the end, so typing continues after the last
  // character kept.
  edit->SetSel(static_cast<long>(text.size()), static_cast<long>(text.size()));
  edit->SetTag(0);
}

// The name's last letter picks the edit and its beginning the direction: ButtonUpX adds 1 to X,
// ButtonDownY takes 1 from Y. An empty edit, or one holding just "-", counts as 0, so the first
// click gives 1 or -1.
void DlgCheckTemplate::OnMoveStep(TNotifyUI &msg) {
  const std::string name = msg.pSender->GetName();
  CEditUI *edit = name.back() == 'X' ? m_pEditX : m_pEditY;
  if (!edit)
    return;
  const int value = std::atoi(edit->GetText().c_str()) + (name.rfind("ButtonUp", 0) == 0 ? 1 : -1);
  edit->SetText(FormatText("%d", value).c_str());
}

// Both distances are read when the button is pressed; an empty edit counts as 0 and leaves that
// direction unmoved.
void DlgCheckTemplate::OnMoveAll(TNotifyUI &) {
  if (!m_pShownPage || !m_pEditX || !m_pEditY)
    return;
  m_pShownPage->MoveAreas(std::atoi(m_pEditX->GetText().c_str()),
                          std::atoi(m_pEditY->GetText().c_str()));
}

void DlgCheckTemplate::OnScroll(TNotifyUI &) {
  if (m_pShownPage)
    m_pShownPage->RefreshAreas();
}

// Colours are alpha, red, green, blue: the box selected before goes back to a blue border of 2,
// the new one gets a red border of 4. The old box is done first, so selecting the same box twice
// still ends in red. A null box just clears the selection.
void DlgCheckTemplate::OnBoxSelected(ControlDrawer *box) {
  auto mark = [](ControlDrawer *target, DWORD border, int size) {
    CContainerUI *content = target ? target->GetContent() : nullptr;
    if (!content)
      return;
    content->SetBkColor(0x0FFF0000);
    content->SetBkColor2(0x0FFF0000);
    content->SetBorderColor(border);
    content->SetBorderSize(size);
  };
  mark(m_pSelectedBox, 0xFF0000FF, 2);
  mark(box, 0xFFEE0000, 4);
  m_pSelectedBox = box;
}

// A negative top removes the overlay; any other value shows it from that offset down, or only
// changes the text if it is already there. Returns -1 when the page area has no container around
// it.
int DlgCheckTemplate::ShowLoading(int top, const char *text) {
  CContainerUI *holder =
      m_pPageArea ? dynamic_cast<CContainerUI *>(m_pPageArea->GetParent()) : nullptr;
  if (top < 0) {
    if (m_pLoading && holder)
      holder->Remove(m_pLoading);
    m_pLoading = nullptr;
    return 0;
  }
  if (!holder)
    return -1;
  if (!m_pLoading) {
    const RECT area = holder->GetPos();
    m_pLoading = MakeLoadingOverlay(area.right - area.left, area.bottom - area.top - top, top);
    // The overlay belongs to the page area's parent, so emptying the page area in ResetPages does
    // not take it away.
    holder->Add(m_pLoading);
  }
  SetLoadingText(m_pLoading, text);
  return 0;
}

// Jobs ask for the opener's check boxes, so the reading is handed to the UI thread, and its answer
// is ready when InvokeOnUiThread returns. It does not go through OnUi and so does not depend on
// m_bOpen. No opener, or no check box of that name, counts as unchecked.
bool DlgCheckTemplate::OpenerChecked(const char *name) {
  bool checked = false;
  InvokeOnUiThread([&] {
    if (auto *check =
            m_pOpener ? dynamic_cast<COptionUI *>(m_pOpener->FindSubControl(name)) : nullptr)
      checked = check->IsSelected();
  });
  return checked;
}
