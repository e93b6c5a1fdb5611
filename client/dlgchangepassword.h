// The change-password dialog: the old password, the new one twice, checked against the
// platform's rules before the change is sent from a thread of its own.
#pragma once

#include "skinwindow.h"

#include <memory>
#include <string>

// The first rule the input breaks, as the text shown to the user; null when it passes.
// Lengths count the bytes of the text in GBK.
const char *PasswordChangeError(const std::string &strOld, const std::string &strNew,
                                const std::string &strRepeat);

class DlgChangePassword : public SkinWindow {
public:
  // Creates and runs the dialog over the parent; returns when it is closed.
  static int Run(HWND hWndParent);

  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI &msg) override;
  void OnSave(DuiLib::TNotifyUI &msg);
  void OnCancel(DuiLib::TNotifyUI &msg);

  // Results of the change requests, handed from their threads to the dialog.
  struct Mailbox;

  DUI_DECLARE_MESSAGE_MAP()

protected:
  DlgChangePassword();
  DuiLib::LPCTSTR GetWindowClassName() const override { return _T("ChangePasswordWindow"); }
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL &bHandled) override;

private:
  // On its own thread: sends the change and posts the outcome to the dialog's window, which
  // may be gone by then (the outcome is dropped with the mailbox).
  static void ChangeWork(std::string strNew, std::string strOld, HWND hWnd,
                         std::shared_ptr<Mailbox> mailbox);
  void ShowOutcomes();

  std::shared_ptr<Mailbox> m_mailbox;
  // A change was sent and its outcome has not come back: "保存" does nothing meanwhile.
  bool m_bChanging = false;
};
