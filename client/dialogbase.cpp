/*
 * Gives the client's skinned dialogs their common behaviour: creating and placing the window,
 * passing on its messages, working the title bar and starting the system and version checks.
 * HandleMessage offers a message first to the task object, then to ProcessWindowMessage, which
 * picks out WM_INITDIALOG, and last to the toolkit's base class. Whether a window fills the work
 * area is kept in the global g_bMaximized, so a dialog opened while it is set starts filled too.
 * InitTitleBar looks controls up by name and so needs the skin to be built.
 */
#include "dialogbase.h"

#include "globals.h"
#include "settings.h"
#include "systemcheck.h"
#include "versioncheck.h"
#include "windowmessages.h"

#include <ui/screen_metrics.h>

#include <win/folders.h>
#include <win/message_queue.h>

#include <vector>

using namespace DuiLib;

namespace {

// The titles of the dialog resources the client's windows are made from.
const char *DialogResourceTitle(int nDialogId) { return nDialogId == 3000 ? "ruvezo" : ""; }

const char *const kTitleButtons[] = {"TitleMin", "TitleMax", "TitleRest", "TitleShut"};

} // namespace

DialogBase::DialogBase(int nDialogId, int nSkinId)
    : m_task(WM_TASK_DONE), m_nDialogId(nDialogId), m_nSkinId(nSkinId) {}

DialogBase::~DialogBase() = default;

CDuiString DialogBase::GetSkinFile() {
  CDuiString file;
  file.Format("%d", m_nSkinId);
  return file;
}

int DialogBase::DoModal(HWND hWndParent) {
  if (!CreateDialogWindow(hWndParent, DialogResourceTitle(m_nDialogId), UI_WNDSTYLE_DIALOG, 0))
    return -1;
  return static_cast<int>(ShowModal());
}

LRESULT DialogBase::OnInitDialog(UINT, WPARAM, LPARAM, BOOL &bHandled) {
  bHandled = TRUE;
  // The toolkit built the skin while the window was created; what is left is placement.
  CenterWindow();
  // Saved before the window is enlarged, so that TitleRest can bring back the centred size even
  // when the dialog opened filled.
  m_rcRestore = GetWindowRect();
  if (g_bMaximized) {
    RECT work{};
    SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
    MoveWindow(work, true);
  }
  m_task.Attach(m_hWnd);
  return 0;
}

BOOL DialogBase::ProcessWindowMessage(HWND, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                      LRESULT &lResult) {
  if (uMsg == WM_INITDIALOG) {
    BOOL handled = TRUE;
    lResult = OnInitDialog(uMsg, wParam, lParam, handled);
    return handled;
  }
  return FALSE;
}

LRESULT DialogBase::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  LRESULT lResult = 0;
  if (m_task.OnMessage(uMsg, wParam, lParam, lResult))
    return lResult;
  if (ProcessWindowMessage(m_hWnd, uMsg, wParam, lParam, lResult))
    return lResult;
  return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
}

LRESULT DialogBase::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool &bHandled) {
  if (uMsg == WM_KEYDOWN && wParam == VK_ESCAPE) {
    bHandled = false; // Escape never closes these windows
    return 0;
  }
  return WindowImplBase::MessageHandler(uMsg, wParam, lParam, bHandled);
}

LRESULT DialogBase::OnClose(UINT, WPARAM, LPARAM, BOOL &bHandled) {
  bHandled = TRUE;
  DestroyWindow(m_hWnd);
  return 0;
}

void DialogBase::OnFinalMessage(HWND hWnd) {
  if (m_bCleanedUp)
    return;
  // Set before the base call, so a second or nested final message does not run the clean-up again.
  m_bCleanedUp = true;
  WindowImplBase::OnFinalMessage(hWnd);
}

// Sends the clicks of the standard buttons and of one optional extra button to OnTitleClick.
// Controls the skin lacks are skipped, and null means no extra button.
void DialogBase::InitTitleBar(LPCTSTR pstrExtraButton) {
  auto hook = [this](const char *name) {
    if (CControlUI *control = m_PaintManager.FindControl(name))
      control->OnNotify += MakeDelegate(this, &DialogBase::OnTitleClick);
  };
  for (const char *name : kTitleButtons)
    hook(name);
  m_strExtraTitleButton = pstrExtraButton ? pstrExtraButton : "";
  if (pstrExtraButton)
    hook(pstrExtraButton);
  ShowTitleButtons();
  if (CControlUI *user = m_PaintManager.FindControl("TitleUser"))
    user->SetText(("欢迎您，" + g_strUserName).c_str());
}

// One of the two buttons shows at a time, chosen by g_bMaximized, so this has to run after each
// change of that flag.
void DialogBase::ShowTitleButtons() {
  if (CControlUI *max = m_PaintManager.FindControl("TitleMax"))
    max->SetVisible(g_bMaximized == 0);
  if (CControlUI *rest = m_PaintManager.FindControl("TitleRest"))
    rest->SetVisible(g_bMaximized != 0);
}

// A name it does not know, such as the extra button's, has no effect here. It returns true in each
// case, which lets other delegates of the control run.
bool DialogBase::OnTitleClick(void *param) {
  auto *msg = static_cast<TNotifyUI *>(param);
  if (!msg || msg->sType != DUI_MSGTYPE_CLICK || !msg->pSender)
    return true;
  const CDuiString name = msg->pSender->GetName();
  if (name == "TitleShut") {
    // A negative answer keeps the window open. WM_CLOSE is posted, not sent, so this click handler
    // returns before the window is destroyed.
    if (CanClose() >= 0)
      ::PostMessage(m_hWnd, WM_CLOSE, 0, 0);
  } else if (name == "TitleMin") {
    Minimize();
  } else if (name == "TitleRest") {
    MoveWindow(m_rcRestore, true);
    Restore();
    g_bMaximized = 0;
    ShowTitleButtons();
    m_PaintManager.NeedUpdate();
    m_PaintManager.Invalidate();
  } else if (name == "TitleMax") {
    // Filling the work area, not the system's maximised state, keeps the skin's title bar.
    RECT work{};
    SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
    MoveWindow(work, true);
    g_bMaximized = 1;
    ShowTitleButtons();
    m_PaintManager.NeedUpdate();
    m_PaintManager.Invalidate();
  }
  return true;
}

int DialogBase::CanClose() { return 0; }

HWND DialogBase::GetCheckParent() const { return m_hWnd; }

// Shows the check for the folder in LocalDirt, or for the local application data folder when that
// value is missing or empty. The result is what ReadRegistryValue returned, not the outcome of the
// check.
int DialogBase::CheckSystem(int bSilent) {
  // As long as the settings keep it, and a terminator even when the value has none.
  const int size = FindRegistrySetting("LocalDirt")->maxBytes;
  std::vector<char> localDirt(static_cast<std::size_t>(size) + 1, '\0');
  const int read = ReadRegistryValue("LocalDirt", localDirt.data(), size);
  std::filesystem::path dataFolder = read > 0 && localDirt[0]
                                         ? std::filesystem::path(localDirt.data())
                                         : win::LocalAppDataFolder();
  ShowSystemCheck(GetCheckParent(), bSilent, MeasureSystemFigures(dataFolder),
                  ReadSystemCheckThresholds());
  return read;
}

int DialogBase::CheckVersion(int bVerbose) { return RunVersionCheck(bVerbose); }
