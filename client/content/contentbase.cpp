/*
 * Gives pages their common life cycle: building the controls from a skin, connecting
 * notifications, handling a few window messages, showing the loading overlay and reading the exam
 * and course choice. CreateContent has to run first, as it finds the window handle and the combos
 * the other methods use. Activate and Deactivate then enclose each showing of the page, and
 * leaving it stores the selection.
 */
#include <content/contentbase.h>
#include <content/loadingoverlay.h>

#include <content/pagekinds.h>
#include <settings.h>
#include <windowmessages.h>

#include <ui/dialog_builder.h>
#include <ui/gif_anim.h>
#include <ui/label.h>
#include <ui/paint_manager.h>

#include <win/message_queue.h>
#include <win/sync.h>

#include <cstdlib>

using namespace DuiLib;

namespace {

// Text that does not start with a number, the empty text included, gives 0.
int IniFlag(const char *key) {
  return static_cast<int>(std::strtol(ReadIniSetting("Setting", key).c_str(), nullptr, 10));
}

} // namespace

ContentBase::ContentBase(int nXmlId, WindowTask *pTask) : m_pTask(pTask), m_nXmlId(nXmlId) {}

// Base destructors run after this body, so the delegates and the notifier entry are taken back
// while the page can still be reached through them.
ContentBase::~ContentBase() {
  if (m_pComboExam)
    m_pComboExam->OnNotify -= MakeDelegate(this, &ContentBase::OnExamSelect);
  if (m_pComboCourse)
    m_pComboCourse->OnNotify -= MakeDelegate(this, &ContentBase::OnCourseSelect);
  if (CPaintManagerUI *manager = GetManager())
    manager->RemoveNotifier(this);
}

int ContentBase::CreateContent(CContainerUI *pParent) {
  // The page joins its parent before anything else, since the manager and window handle read below
  // come through it.
  pParent->Add(this);
  CDialogBuilder builder;
  if (CControlUI *root = builder.Create(STRINGorID(m_nXmlId), _T("XML")))
    Add(root);
  if (CPaintManagerUI *manager = GetManager())
    m_hWnd = manager->GetPaintWindow();

  // A skin without this combo, or with another kind of control under its name, leaves null; later
  // uses test for that.
  m_pComboExam = dynamic_cast<CComboUI *>(FindSubControl(_T("ComboExam")));
  if (m_pComboExam) {
    m_pComboExam->SetItemTextStyle(DT_VCENTER | DT_END_ELLIPSIS);
    m_pComboExam->OnNotify += MakeDelegate(this, &ContentBase::OnExamSelect);
  }
  m_pComboCourse = dynamic_cast<CComboUI *>(FindSubControl(_T("ComboCourse")));
  if (m_pComboCourse)
    m_pComboCourse->OnNotify += MakeDelegate(this, &ContentBase::OnCourseSelect);

  m_bZxing = IniFlag("IsZxing");
  m_bSaveColorImage = IniFlag("IsSaveColorImage");
  return 0;
}

bool ContentBase::Activate() {
  if (CPaintManagerUI *manager = GetManager())
    manager->AddNotifier(this);
  m_bConfirmChange = 1;
  m_bSelecting = 0;
  if (m_pComboExam)
    m_pComboExam->SetToolTip(_T("请选择考试"));
  if (m_pComboCourse)
    m_pComboCourse->SetToolTip(_T(""));
  return true;
}

int ContentBase::Deactivate() {
  // Waits without a time limit, so that posted work has ended before the overlay goes and the
  // selection is stored.
  if (m_pTask)
    m_pTask->WaitAll(INFINITE);
  ShowLoading(-1, nullptr);
  if (CPaintManagerUI *manager = GetManager())
    manager->RemoveNotifier(this);
  StoreSelection();
  return 0;
}

// The qualified call bypasses virtual dispatch, so a page's own Deactivate does not run here.
int ContentBase::ShutDown() { return ContentBase::Deactivate(); }

DUI_BEGIN_MESSAGE_MAP(ContentBase, CNotifyPump)
DUI_END_MESSAGE_MAP()

void ContentBase::Notify(TNotifyUI &msg) { NotifyPump(msg); }

// FALSE tells the caller that the message was not handled here. A handler can still pass a message
// on by clearing handled.
BOOL ContentBase::ProcessWindowMessage(HWND, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                       LRESULT &lResult, DWORD dwMsgMapID) {
  if (dwMsgMapID != 0)
    return FALSE;
  BOOL handled = TRUE;
  switch (uMsg) {
  case WM_TIMER:
    lResult = OnTimer(uMsg, wParam, lParam, handled);
    break;
  case WM_CONFIRM_CLEAR:
    lResult = OnConfirmClear(uMsg, wParam, lParam, handled);
    break;
  case WM_FIX_HEADER_WIDTH:
    lResult = OnFixHeaderWidth(uMsg, wParam, lParam, handled);
    break;
  case WM_SHOW_LOADING:
    lResult = OnShowLoading(uMsg, wParam, lParam, handled);
    break;
  default:
    return FALSE;
  }
  return handled;
}

LRESULT ContentBase::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL &bHandled) {
  if (wParam == TIMER_RELAYOUT)
    NeedUpdate();
  bHandled = TRUE;
  return 0;
}

// Fixes the header at the width the last layout gave it.
LRESULT ContentBase::OnFixHeaderWidth(UINT, WPARAM, LPARAM, BOOL &bHandled) {
  if (CControlUI *header = FindSubControl(_T("HeaderItem")))
    header->SetFixedWidth(header->GetWidth());
  bHandled = TRUE;
  return 0;
}

// The text is read through the pointer in lParam, so it must still be alive when the message is
// handled.
LRESULT ContentBase::OnShowLoading(UINT, WPARAM wParam, LPARAM lParam, BOOL &bHandled) {
  ShowLoading(static_cast<int>(wParam), reinterpret_cast<const char *>(lParam));
  bHandled = TRUE;
  return 0;
}

int ContentBase::RunAsync(int nArgument, WindowTask::Work work, WindowTask::Done done) {
  return m_pTask->Post(nArgument, std::move(work), std::move(done));
}

// Posted and not sent, so the caller returns before the page is switched; the result only says
// whether the message was queued.
BOOL ContentBase::RequestPage(int nPageId) {
  return PostMessage(m_hWnd, WM_SWITCH_PAGE, 0, nPageId);
}

// A negative nTop hides the overlay. The first showing creates it and marks the window busy;
// further calls change only the text and ignore nTop.
int ContentBase::ShowLoading(int nTop, const char *pText) {
  if (nTop < 0) {
    if (m_pLoading) {
      if (auto *parent = dynamic_cast<CContainerUI *>(m_pLoading->GetParent()))
        parent->Remove(m_pLoading);
      // Cleared so that hiding twice ends the busy state once and the next showing builds a new
      // overlay.
      m_pLoading = nullptr;
      SendMessage(m_hWnd, WM_SET_BUSY, 0, 0);
    }
    return 0;
  }
  if (!m_pLoading) {
    SendMessage(m_hWnd, WM_SET_BUSY, 1, 0);
    const RECT page = GetPos();
    const int width = page.right - page.left;
    // Covers the page below nTop: with top 100, bottom 700 and nTop 40 the overlay is 560 high.
    const int height = page.bottom - (page.top + nTop);
    CContainerUI *overlay = MakeLoadingOverlay(width, height, nTop);
    Add(overlay);
    m_pLoading = overlay;
  }
  SetLoadingText(m_pLoading, pText);
  return 0;
}

PageSelection ContentBase::CurrentSelection() const {
  auto read = [this] {
    PageSelection selection;
    auto currentText = [](CComboUI *combo) {
      if (!combo || combo->GetCurSel() < 0)
        return std::string();
      CControlUI *item = combo->GetItemAt(combo->GetCurSel());
      return item ? std::string(item->GetText()) : std::string();
    };
    selection.examText = currentText(m_pComboExam);
    selection.examId = m_strExamId;
    selection.courseText = currentText(m_pComboCourse);
    selection.courseId = m_strCourseId;
    if (m_pComboExam) {
      const int index = m_pComboExam->GetCurSel();
      // The combo and the loaded list are separate, so the index is checked against the list:
      // index 5 with five entries leaves examName empty.
      if (index >= 0 && index < static_cast<int>(m_vecExams.size()))
        selection.examName = m_vecExams[static_cast<std::size_t>(index)].name;
    }
    if (m_pComboCourse && m_pComboCourse->GetCurSel() >= 0)
      if (CControlUI *item = m_pComboCourse->GetItemAt(m_pComboCourse->GetCurSel()))
        selection.courseCategory = static_cast<std::int64_t>(item->GetTag());
    return selection;
  };
  // Reads directly on the UI thread, or while no UI thread id is set; other threads have the UI
  // thread run the same lambda.
  if (GetUiThreadId() == 0 || GetUiThreadId() == GetCurrentThreadId())
    return read();
  return InvokeOnUiThread(read);
}

// A page kind without a memory slot stores nothing; with one, having no choice overwrites the
// remembered id with an empty text.
void ContentBase::StoreSelection() {
  RememberedSelection memory = SelectionMemoryOf(*this);
  auto userData = [](CComboUI *combo) {
    if (!combo || combo->GetCurSel() < 0)
      return std::string();
    CControlUI *item = combo->GetItemAt(combo->GetCurSel());
    return item ? std::string(item->GetUserData()) : std::string();
  };
  if (memory.exam)
    *memory.exam = userData(m_pComboExam);
  if (memory.course)
    *memory.course = userData(m_pComboCourse);
}
