// The sign-in dialog: account and password checked before they are sent, the account (and on
// request the password, sealed) remembered, the agreements, the forgotten-password page, an
// automatic sign-in with prefilled values, and a weak password led to the change dialog.
#pragma once

#include "dialogbase.h"

#include <memory>
#include <string>

namespace DuiLib {
class COptionUI;
class CLabelUI;
} // namespace DuiLib

// Message colours of "LabelError": the button's checks, and Enter's checks and failures.
inline constexpr DWORD kLoginMessageWhite = 0xFFFFFFFF;
inline constexpr DWORD kLoginMessageRed = 0xFFFF0000;

// The first check the input fails, as its message; null when it passes. Lengths count the
// bytes of the text in GBK.
const char *LoginInputError(bool bAgreed, const std::string &strAccount,
                            const std::string &strPassword);

class DialogLogin : public DialogBase {
public:
  DialogLogin(int bAutoLogin, std::string strPrefillAccount, std::string strPrefillPassword,
              ContentBase *pOwnerPage);
  ~DialogLogin() override;

  using DialogBase::InitWindow;
  void InitWindow(DuiLib::TNotifyUI &msg);
  void OnReturn(DuiLib::TNotifyUI &msg);
  void OnSaveClick(DuiLib::TNotifyUI &msg);
  void OnForgotClick(DuiLib::TNotifyUI &msg);
  void OnLoginClick(DuiLib::TNotifyUI &msg);
  void OnTitleShut(DuiLib::TNotifyUI &msg);
  void OnUserAgreement(DuiLib::TNotifyUI &msg);
  void OnPrivacyAgreement(DuiLib::TNotifyUI &msg);

  // The TEXT resource's bytes; an empty text (and true) when there is no such resource.
  static bool LoadAgreementText(int nResourceId, std::string &strText);

  // What a sign-in hands from its pool thread to the dialog's completion.
  struct LoginOutcome;

  DUI_DECLARE_MESSAGE_MAP()

protected:
  DuiLib::LPCTSTR GetWindowClassName() const override { return _T("#32770"); }

private:
  std::string FieldText(const char *name);
  void ShowMessage(const char *pText, DWORD dwColor);
  void LoginDone(const LoginOutcome &outcome, const std::string &strAccount,
                 const std::string &strPassword);

  DuiLib::COptionUI *m_pOptSave = nullptr;
  DuiLib::CLabelUI *m_pLabelError = nullptr;
  std::string m_strLoginMessage;
  int m_bAutoLogin = 0;
  std::string m_strPrefillAccount;
  std::string m_strPrefillPassword;
};
