/*
 * Runs the main window by turning messages into page changes. Window initialisation only posts the
 * start message, so signing in begins once the message loop runs. A click in the navigation row, a
 * page-switch message and a local-upload request all end in selecting an option, and OnNavSelect
 * then swaps the page. Deactivating the old page, clearing the pointers to it and removing it must
 * happen in that order. The current page is kept both in the window and in a global, with an
 * atomic copy of its id.
 */
#include "framemain.h"

#include "dialoglogin.h"
#include "globals.h"
#include "launchargs.h"
#include "network/netwkserver.h"
#include "singleinstance.h"
#include "windowmessages.h"

#include <content/contentbase.h>
#include <content/result/paneleditor.h>

#include <ui/button.h>

#include <memory>
#include <ui/foreground.h>
#include <ui/layouts.h>
#include <ui/screen_metrics.h>

#include <win/desktop.h>
#include <win/message_queue.h>
#include <win/timer.h>

#include <atomic>
#include <cstdlib>

using namespace DuiLib;

namespace {

// The navigation row's children by index: the options of these indexes follow the busy
// state; 2 (template setting) and 3 (answer-key scan) only for administrators.
constexpr int kBusyOptions[] = {0, 2, 3, 4, 5, 6, 7, 9, 10, 12, 13, 15};
constexpr int kTemplateOption = 2;
constexpr int kAnswerOption = 3;
constexpr int kExamOption = 0;
constexpr int kPatternOption = 4;

// The current page's id for other threads (tracking): they never touch the page itself.
std::atomic<int> g_nCurrentPageId{-1};

// A plain search in the role text, so the answer is false while that text is empty.
bool IsAdministrator() { return g_strUserRoles.find("GLY") != std::string::npos; }

// Keeps the global pointer and the atomic id in step; -1 stands for no page. The id is copied
// here, so a page must have its id set before it is passed in.
void SetCurrentPage(ContentBase *page) {
  g_pCurrentPage = page;
  g_nCurrentPageId = page ? page->GetPageId() : -1;
}

} // namespace

DUI_BEGIN_MESSAGE_MAP(FrameMain, CNotifyPump)
DUI_ON_MSGTYPE(DUI_MSGTYPE_WINDOWINIT, FrameMain::OnWindowInit)
DUI_END_MESSAGE_MAP()

FrameMain::FrameMain(std::vector<std::string> args, SingleInstance *pInstance)
    : DialogBase(3000, 605), m_vecArgs(std::move(args)), m_pInstance(pInstance) {}

// Clears the global only if it still names this window's page, so no pointer outlives the window.
FrameMain::~FrameMain() {
  if (g_pCurrentPage == m_pCurPage)
    SetCurrentPage(nullptr);
}

HWND FrameMain::CreateMain() {
  return CreateDialogWindow(nullptr, "ruvezo", UI_WNDSTYLE_DIALOG, 0);
}

// Chooses how the program starts and posts that choice as WM_START_LOGIN with two flags. Posting
// lets window creation finish before OnStartLogin opens a modal dialog.
LRESULT FrameMain::OnInitDialog(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL &bHandled) {
  bHandled = TRUE;
  g_bMaximized = 1;
  LaunchArguments arguments = ReadLaunchArguments(m_vecArgs);
  m_vecArgs = arguments.args;
  m_mapLaunch = arguments.launch;
  // Launch parameters can include sign-in tokens, so the log gets the masked text and not the raw
  // arguments.
  AppLogger::Instance()->Log(kLogInfo, "command line: %s", MaskedCommandLine(m_vecArgs).c_str());

  if (m_pInstance && !m_pInstance->IsFirst()) {
    // A second start with a query brings the running instance up without a message; wParam 1 then
    // makes OnStartLogin end this process. A second start without one tells the user and quits.
    if (CarriesQuery(arguments)) {
      ::PostMessage(m_hWnd, WM_START_LOGIN, 1, 0);
      m_pInstance->ActivateRunningInstance();
    } else {
      ::MessageBox(nullptr, "ruvezo已运行！", "提示", MB_OK | MB_SYSTEMMODAL);
      PostQuitMessage(0);
    }
    return 0;
  }

  // lParam 1 tells OnStartLogin that a query is stored for prefilling the dialog; 0 means there is
  // none.
  if (arguments.hasQuestionMark && !arguments.loginQuery.empty()) {
    m_strLoginQuery = arguments.loginQuery;
    ::PostMessage(m_hWnd, WM_START_LOGIN, 0, 1);
  } else {
    ::PostMessage(m_hWnd, WM_START_LOGIN, 0, 0);
  }
  if (m_pInstance)
    m_pInstance->Serve(m_hWnd);
  LRESULT result = DialogBase::OnInitDialog(uMsg, wParam, lParam, bHandled);
  SetIcon(102);
  // The lambda captures nothing and reads only the atomic, so it does not depend on this window's
  // lifetime.
  SetCurrentPageIdReader([] { return g_nCurrentPageId.load(); });
  return result;
}

BOOL FrameMain::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                     LRESULT &lResult) {
  switch (uMsg) {
  case WM_START_LOGIN:
    lResult = OnStartLogin(wParam, lParam);
    return TRUE;
  case WM_SWITCH_PAGE:
    lResult = OnSwitchPage(lParam);
    return TRUE;
  case WM_SET_BUSY:
    lResult = OnSetBusy(wParam);
    return TRUE;
  case WM_OPEN_LOCAL_PAGE:
    lResult = OnOpenLocalPage(wParam);
    return TRUE;
  case WM_RESTORE_INSTANCE:
    lResult = OnRestoreInstance();
    return TRUE;
  case WM_END_PROGRAM:
    lResult = OnEndProgram(wParam);
    return TRUE;
  // Maximising is done by BringForward, which covers the work area, instead of by the system.
  // Other system commands return FALSE here without passing through the base's version of this
  // method.
  case WM_SYSCOMMAND:
    if (wParam != SC_MAXIMIZE)
      return FALSE;
    BringForward();
    lResult = 0;
    return TRUE;
  default:
    return DialogBase::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult);
  }
}

// Takes one of three ways: wParam 1 ends the process, launch parameters sign in by token, and
// otherwise the modal dialog asks the user. The window is shown only after a successful sign-in.
LRESULT FrameMain::OnStartLogin(WPARAM wParam, LPARAM lParam) {
  if (wParam == 1) {
    ExitProcess(0);
    return 0;
  }
  if (!m_mapLaunch.empty()) {
    // A missing key reads as empty text, so the request below can be made with an incomplete set
    // of parameters.
    auto value = [this](const char *key) {
      const auto found = m_mapLaunch.find(key);
      return found == m_mapLaunch.end() ? std::string() : found->second;
    };
    std::string env = value("env");
    const int result = g_NetwkServer->LoginByToken(
        m_strMessage, env, value("token"), value("refreshToken"), value("examID"),
        value("courseID"), g_strUserName, g_strUserRoles, g_strRegionId, g_strAreaId);
    // Stored for the pattern page, which OnWindowInit selects when there are launch parameters.
    g_strLastExamPattern = value("examID");
    g_strLastCoursePattern = value("courseID");
    if (result < 0) {
      AppLogger::Instance()->Log(kLogError, "sign-in by token failed: %d", result);
      // The request core's refusals (an unknown env, no server) would otherwise leave the
      // user without a word.
      if (!m_strMessage.empty())
        ::MessageBox(nullptr, m_strMessage.c_str(), "提示", MB_OK);
      ::PostMessage(m_hWnd, WM_CLOSE, 0, 0);
      PostQuitMessage(0);
      return 0;
    }
    ShowWindow(true);
    return 0;
  }

  std::string account, password;
  // A query without '&' is not split: account and password stay empty, though the dialog still
  // receives lParam 1.
  if (lParam == 1 && !m_strLoginQuery.empty() && m_strLoginQuery.find('&') != std::string::npos)
    std::tie(account, password) = LoginPrefill(m_strLoginQuery);
  DialogLogin dialog(static_cast<int>(lParam), account, password, nullptr);
  // g_bMaximized is shared by the client's windows, so it is 0 while the dialog runs. Only IDYES
  // puts the old value back; any other result ends the program.
  const int maximized = g_bMaximized;
  g_bMaximized = 0;
  const int result = dialog.DoModal(m_hWnd);
  if (result == IDYES) {
    g_bMaximized = maximized;
    ShowWindow(true);
  } else {
    ::PostMessage(m_hWnd, WM_CLOSE, 0, 0);
    PostQuitMessage(0);
  }
  return 0;
}

// Null for a missing row or an index outside it, so callers test the result.
CControlUI *FrameMain::NavItem(int nIndex) const {
  return m_pNavItems ? m_pNavItems->GetItemAt(nIndex) : nullptr;
}

void FrameMain::OnWindowInit(TNotifyUI &) {
  m_pTabMain = dynamic_cast<CTabLayoutUI *>(m_PaintManager.FindControl("LayoutMain"));
  m_pNavItems = dynamic_cast<CContainerUI *>(m_PaintManager.FindControl("LayouItem"));
  if (m_pNavItems) {
    for (int i = 0; i < m_pNavItems->GetCount(); ++i) {
      CControlUI *item = m_pNavItems->GetItemAt(i);
      // Only enabled items wider than 1 can switch pages. This runs before the role check below,
      // so options disabled there have already been given their handler.
      if (item->GetFixedWidth() > 1 && item->IsEnabled())
        item->OnNotify += MakeDelegate(this, &FrameMain::OnNavSelect);
    }
  }
  m_pCurPage = nullptr;
  InitTitleBar("ButtonBack");
  if (!IsAdministrator()) {
    for (int index : {kTemplateOption, kAnswerOption})
      if (CControlUI *item = NavItem(index))
        item->SetEnabled(false);
  }
  // Selecting an option raises the notification attached above and so opens the first page; the
  // handlers must therefore be in place by now. With launch parameters this is index 4, without
  // them index 0.
  if (auto *first =
          dynamic_cast<COptionUI *>(NavItem(m_mapLaunch.empty() ? kExamOption : kPatternOption)))
    first->Selected(true);
  // Hidden for administrators too; the role check above decides only whether it is enabled.
  if (CControlUI *item = NavItem(kTemplateOption))
    item->SetVisible(false);
}

// Replaces the current page with the one whose id stands in the option's user data. Every hosted
// page is asked to deactivate first, and a negative answer stops the switch before anything is
// removed.
bool FrameMain::OnNavSelect(void *param) {
  auto *msg = static_cast<TNotifyUI *>(param);
  if (!msg || msg->sType != DUI_MSGTYPE_SELECTCHANGED || !msg->pSender)
    return false;
  CControlUI *option = msg->pSender;
  // A page's tag holds the option that opened it. When a refusal selects that option again, this
  // method is entered a second time and returns here, leaving the page alone.
  if (m_pCurPage && m_pCurPage->GetTag() == reinterpret_cast<UINT_PTR>(option))
    return true;
  const std::string userData = option->GetUserData();
  if (userData.empty() || !m_pTabMain)
    return true;
  for (int i = 0; i < m_pTabMain->GetCount(); ++i) {
    auto *page = dynamic_cast<ContentBase *>(m_pTabMain->GetItemAt(i));
    if (page && page->Deactivate() < 0) {
      // Refused: the page's own option is selected again and the page stays.
      if (auto *own = reinterpret_cast<COptionUI *>(page->GetTag()))
        own->Selected(true);
      return true;
    }
  }
  // The pointers are cleared before the pages are removed, so no message can be routed to a page
  // that is going away.
  m_pCurPage = nullptr;
  SetCurrentPage(nullptr);
  m_pTabMain->RemoveAll();

  const int nPageId = std::atoi(userData.c_str());
  ContentBase *page = CreatePage(nPageId, m_pTabMain, m_strHandOver);
  // Used up by the page just created; a later page must not receive the same text.
  m_strHandOver.clear();
  if (page) {
    // The page becomes current only after Activate, so messages handled during activation are not
    // routed to it. SetPageId has to come before SetCurrentPage, which copies the id.
    page->Activate();
    page->SetTag(reinterpret_cast<UINT_PTR>(option));
    page->SetPageId(nPageId);
    m_pCurPage = page;
    SetCurrentPage(page);
    AppLogger::Instance()->Log(kLogInfo, "page %d shown", nPageId);
  }
  m_pTabMain->SelectItem(0);
  return true;
}

// Virtual, so a derived window can supply its own pages. The page works with this window's m_task,
// whose count PendingTasks reports.
ContentBase *FrameMain::CreatePage(int nPageId, CContainerUI *pParent,
                                   const std::string &handedOver) {
  return ContentBase::CreatePage(nPageId, &m_task, pParent, handedOver);
}

// Looks for a page id, not a position in the row: lParam 7 selects the option whose user data
// reads "7". If none matches, nothing changes.
LRESULT FrameMain::OnSwitchPage(LPARAM lParam) {
  if (!m_pNavItems)
    return 0;
  for (int i = 0; i < m_pNavItems->GetCount(); ++i) {
    auto *option = dynamic_cast<COptionUI *>(m_pNavItems->GetItemAt(i));
    const std::string userData = option ? std::string(option->GetUserData()) : std::string();
    if (!userData.empty() && std::atoi(userData.c_str()) == static_cast<int>(lParam))
      option->Selected(true);
  }
  return 0;
}

LRESULT FrameMain::OnSetBusy(WPARAM wParam) {
  const bool busy = wParam == 1;
  const bool administrator = IsAdministrator();
  for (int index : kBusyOptions) {
    // Skipped for other users, or the end of a busy period would enable what OnWindowInit disabled
    // for them.
    if ((index == kTemplateOption || index == kAnswerOption) && !administrator)
      continue;
    if (CControlUI *item = NavItem(index))
      item->SetEnabled(!busy);
  }
  return 0;
}

LRESULT FrameMain::OnOpenLocalPage(WPARAM wParam) {
  // The sender posted an owned copy of the scans row id; it is freed here.
  std::unique_ptr<std::string> text(reinterpret_cast<std::string *>(wParam));
  // Must be set before the option is selected, because OnNavSelect runs inside that call and
  // passes the text to CreatePage.
  m_strHandOver = text ? *text : std::string();
  if (auto *local = dynamic_cast<COptionUI *>(m_PaintManager.FindControl("LocalItem")))
    local->Selected(true);
  m_strHandOver.clear(); // a refused switch hands it to no page
  return 0;
}

// Changes only the title buttons, to those of a maximised window; position and size stay as they
// are.
LRESULT FrameMain::OnRestoreInstance() {
  if (CControlUI *max = m_PaintManager.FindControl("TitleMax"))
    max->SetVisible(false);
  if (CControlUI *rest = m_PaintManager.FindControl("TitleRest"))
    rest->SetVisible(true);
  m_PaintManager.NeedUpdate();
  return 0;
}

void FrameMain::BringForward() {
  if (IsMinimized())
    Restore();
  // The work area is the primary monitor's area without the taskbar.
  RECT work{};
  SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
  MoveWindow(work, true);
  g_bMaximized = 1;
  // Topmost on and straight off again raises the window above the others without keeping it there.
  SetTopmost(true);
  SetTopmost(false);
  AppLogger::Instance()->Log(kLogInfo, "brought forward by another instance");
}

LRESULT FrameMain::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // The page sees messages before the window does, except WM_CLOSE, which it cannot take or hold
  // back.
  if (uMsg != WM_CLOSE && m_pCurPage) {
    LRESULT result = 0;
    const BOOL taken = m_pCurPage->ProcessWindowMessage(m_hWnd, uMsg, wParam, lParam, result, 0);
    // A task completion the page took is done with (its record freed). Other messages go on:
    // the window's own controls need their timers and sizes too.
    if (taken && uMsg == WM_TASK_DONE)
      return result;
  }
  // Setting a timer with the same id restarts it, so a run of size changes gives one tick, 100 ms
  // after the last. The page has already seen that tick above, and the timer is stopped here to
  // fire once.
  if (uMsg == WM_TIMER && wParam == TIMER_RELAYOUT)
    KillTimer(m_hWnd, TIMER_RELAYOUT);
  else if (uMsg == WM_SIZE && m_pCurPage)
    SetTimer(m_hWnd, TIMER_RELAYOUT, 100, nullptr);
  else if (uMsg == WM_PROBE_INSTANCE)
    return 1;
  return DialogBase::HandleMessage(uMsg, wParam, lParam);
}

// Gives the page's editor, or the progress page itself, first use of certain keys and left clicks.
// What they do not take goes on to the base.
LRESULT FrameMain::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool &bHandled) {
  if (m_pCurPage) {
    const int nPageId = m_pCurPage->GetPageId();
    PanelEditor *editor = m_pCurPage->m_pEditor;
    LRESULT result = 0;
    // False without an editor, so the message then takes its normal way.
    auto toEditor = [&] {
      return editor && editor->ProcessWindowMessage(m_hWnd, uMsg, wParam, lParam, result, 0);
    };
    const bool enterUpDown =
        uMsg == WM_KEYDOWN && (wParam == VK_RETURN || wParam == VK_UP || wParam == VK_DOWN);
    if (enterUpDown || uMsg == WM_LBUTTONDOWN) {
      bool handled = false;
      if (nPageId == PAGE_PATTERN || nPageId == PAGE_QUANTITY || nPageId == PAGE_RESCAN)
        handled = toEditor();
      else if (nPageId == PAGE_PROGRESS)
        handled = m_pCurPage->ProcessWindowMessage(m_hWnd, uMsg, wParam, lParam, result, 0);
      if (handled) {
        bHandled = true;
        return result;
      }
    }
    if (uMsg == WM_KEYDOWN && (wParam == VK_OEM_MINUS || wParam == VK_OEM_PLUS)) {
      switch (nPageId) {
      case PAGE_STATIST:
      case PAGE_ANSWER:
      case PAGE_PATTERN:
      case PAGE_EXCEPT:
      case PAGE_RESCAN:
      case PAGE_QUANTITY:
        if (toEditor()) {
          bHandled = true;
          return result;
        }
        break;
      default:
        break;
      }
    }
  }
  return DialogBase::MessageHandler(uMsg, wParam, lParam, bHandled);
}

// Ignores what Deactivate answers, unlike OnNavSelect, so no page can stop the removal.
void FrameMain::RemovePages(bool bEnding) {
  if (!m_pTabMain)
    return;
  for (int i = 0; i < m_pTabMain->GetCount(); ++i)
    if (auto *page = dynamic_cast<ContentBase *>(m_pTabMain->GetItemAt(i))) {
      // Closing goes on whatever the page answers.
      if (bEnding)
        page->ShutDown();
      else
        page->Deactivate();
    }
  m_pCurPage = nullptr;
  SetCurrentPage(nullptr);
  m_pTabMain->RemoveAll();
}

// Pages shut down while their window still exists. PostQuitMessage only marks the queue, so
// DestroyWindow completes before the loop ends with the exit code.
LRESULT FrameMain::OnEndProgram(WPARAM exitCode) {
  AppLogger::Instance()->Log(kLogInfo, "the program ends (%d)", static_cast<int>(exitCode));
  RemovePages(true);
  PostQuitMessage(static_cast<int>(exitCode));
  DestroyWindow(m_hWnd);
  return 0;
}

LRESULT FrameMain::OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL &bHandled) {
  RemovePages();
  PostQuitMessage(0);
  return DialogBase::OnClose(uMsg, wParam, lParam, bHandled);
}
