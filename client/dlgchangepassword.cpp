/*
 * Changes the password without blocking the window. OnSave checks the three fields and starts a
 * detached thread; ChangeWork calls the server there, puts the outcome in the mailbox and posts a
 * message, and ShowOutcomes reads it on the dialog's own thread. The mailbox is the state both
 * threads share, guarded by its mutex, while m_bChanging is touched by the dialog's thread only
 * and holds back a second request.
 */
#include "dlgchangepassword.h"

#include "network/netwkserver.h"

#include <win/code_page.h>
#include <win/desktop.h>
#include <win/message_queue.h>

#include <deque>
#include <mutex>
#include <regex>
#include <thread>

using namespace DuiLib;

namespace {

// Posted by a change thread when its outcome is in the mailbox.
constexpr UINT WM_PASSWORD_CHANGED = WM_APP + 0x101;

struct ChangeOutcome {
  int result = 0;
  std::string message;
};

} // namespace

// Held by shared_ptr from the dialog and from a running change thread, so a thread that outlives
// the dialog still has somewhere valid to write.
struct DlgChangePassword::Mailbox {
  std::mutex mutex;
  std::deque<ChangeOutcome> outcomes;
};

const char *PasswordChangeError(const std::string &strOld, const std::string &strNew,
                                const std::string &strRepeat) {
  if (strOld.empty())
    return "请输入原密码";
  if (strNew.empty())
    return "请输入新密码";
  if (strRepeat.empty())
    return "请输入确认密码";
  if (strNew != strRepeat)
    return "两次新密码输入不一致";
  const std::size_t length = win::GbkByteLength(strNew);
  if (length < 8 || length > 30)
    return "新密码为8-30位";
  // Built once, on first use. At least three of the four classes must occur: "abcdef12" has the
  // length but two classes and fails, "Abcdef12" has three and passes.
  static const std::regex kClasses[] = {std::regex("[a-z]+"), std::regex("[A-Z]+"),
                                        std::regex("[0-9]+"),
                                        std::regex("[\\.\\!\\~\\@\\#\\$\\%\\*\\?\\,\\&]+")};
  int matched = 0;
  for (const std::regex &pattern : kClasses)
    matched += std::regex_search(strNew, pattern) ? 1 : 0;
  if (matched < 3)
    return "新密码需至少包含数字/小写字母/大写字母/常见英文符号中的3种";
  return nullptr;
}

DUI_BEGIN_MESSAGE_MAP(DlgChangePassword, CNotifyPump)
DUI_ON_CLICK_CTRNAME("ButtonSave", DlgChangePassword::OnSave)
DUI_ON_CLICK_CTRNAME("ButtonCancel", DlgChangePassword::OnCancel)
DUI_END_MESSAGE_MAP()

DlgChangePassword::DlgChangePassword() : SkinWindow(623), m_mailbox(std::make_shared<Mailbox>()) {}

int DlgChangePassword::Run(HWND hWndParent) {
  return (new DlgChangePassword)
      ->RunModal(hWndParent, _T("修改密码"), UI_WNDSTYLE_FRAME & ~WS_MAXIMIZEBOX,
                 WS_EX_APPWINDOW | WS_EX_WINDOWEDGE);
}

void DlgChangePassword::InitWindow() { PlaceBelowScreenCentre(); }

void DlgChangePassword::Notify(TNotifyUI &msg) {
  if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender && msg.pSender->GetName() == "TitleShut")
    Close(1);
  SkinWindow::Notify(msg);
}

void DlgChangePassword::OnSave(TNotifyUI &) {
  if (m_bChanging)
    return;
  auto text = [this](const char *name) {
    CControlUI *edit = m_PaintManager.FindControl(name);
    return edit ? std::string(edit->GetText()) : std::string();
  };
  std::string strOld = text("editOld");
  std::string strNew = text("editNew");
  std::string strRepeat = text("editRepeat");
  if (const char *error = PasswordChangeError(strOld, strNew, strRepeat)) {
    ::MessageBox(m_hWnd, error, "提示", MB_OK);
    return;
  }
  m_bChanging = true;
  // The thread gets copies and a window handle, never this, because the dialog may be destroyed
  // before the server answers. The new password goes first.
  std::thread(ChangeWork, std::move(strNew), std::move(strOld), m_hWnd, m_mailbox).detach();
}

void DlgChangePassword::OnCancel(TNotifyUI &) { Close(1); }

void DlgChangePassword::ChangeWork(std::string strNew, std::string strOld, HWND hWnd,
                                   std::shared_ptr<Mailbox> mailbox) {
  ChangeOutcome outcome;
  Json::Value reply;
  outcome.result =
      g_NetwkServer->ModifyPassword(outcome.message, strNew.c_str(), strOld.c_str(), reply);
  {
    // Stored before the message is posted, so the handler finds it waiting.
    std::lock_guard lock(mailbox->mutex);
    mailbox->outcomes.push_back(std::move(outcome));
  }
  ::PostMessage(hWnd, WM_PASSWORD_CHANGED, 0, 0); // nothing happens when the dialog is gone
}

LRESULT DlgChangePassword::HandleCustomMessage(UINT uMsg, WPARAM, LPARAM, BOOL &bHandled) {
  if (uMsg != WM_PASSWORD_CHANGED) {
    bHandled = FALSE;
    return 0;
  }
  bHandled = TRUE;
  ShowOutcomes();
  return 0;
}

void DlgChangePassword::ShowOutcomes() {
  for (;;) {
    ChangeOutcome outcome;
    {
      // Locked just for the pop: the message boxes below wait for the user, and holding the lock
      // would stall a thread delivering its outcome.
      std::lock_guard lock(m_mailbox->mutex);
      if (m_mailbox->outcomes.empty())
        return;
      outcome = std::move(m_mailbox->outcomes.front());
      m_mailbox->outcomes.pop_front();
    }
    // Cleared before the message box, so after a failure the user can correct the fields and save
    // again.
    m_bChanging = false;
    if (outcome.result < 0) {
      ::MessageBox(m_hWnd, outcome.message.c_str(), "提示", MB_OK);
    } else {
      ::MessageBox(m_hWnd, "密码修改成功", "提示", MB_OK);
      Close(1);
      return;
    }
  }
}
