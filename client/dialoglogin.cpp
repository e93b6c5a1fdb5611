/*
 * Signs the user in. Opening the window runs the version and system checks, then fills the fields
 * from the registry, or from prefilled values that are submitted at once. The login button, Enter
 * and the automatic sign-in all meet in OnLoginClick, which checks the input and hands the server
 * call to the task helper. LoginDone runs as its completion: it sets the user globals, remembers
 * the account and closes with IDYES, or shows why the sign-in failed. The disabled login button
 * marks a sign-in in progress, so each path that ends one must enable it again.
 */
#include "dialoglogin.h"

#include "dlgchangepassword.h"
#include "frameagreement.h"
#include "globals.h"
#include "network/netwkserver.h"
#include "rememberedpassword.h"
#include "settings.h"

#include <ui/button.h>
#include <ui/foreground.h>
#include <ui/label.h>

#include <win/code_page.h>
#include <win/desktop.h>
#include <win/resources.h>

#include <cstring>

using namespace DuiLib;

namespace {

constexpr char kAgreeMessage[] = "请先阅读《用户协议》《隐私协议》,并同意";
constexpr char kAccountLengthMessage[] = "用户名长度为6至32个字符";
constexpr char kAccountKindMessage[] = "请输入正确的手机号或身份证号";
constexpr char kPasswordLengthMessage[] = "密码长度为6至32个字符";

// Both bounds are inclusive and count GBK bytes, not characters: three Chinese characters make 6
// bytes and pass, while five digits fail.
bool LengthFits(const std::string &text) {
  const std::size_t length = win::GbkByteLength(text);
  return length >= 6 && length <= 32;
}

// The registry text of a value read into a buffer of that many bytes, terminated after
// the bytes read; nothing when it cannot be read.
std::optional<std::string> ReadRegistryBytes(const char *name, int maxBytes) {
  std::string buffer(static_cast<std::size_t>(maxBytes), '\0');
  const int read = ReadRegistryValue(name, buffer.data(), maxBytes);
  if (read < 0)
    return std::nullopt;
  // Cuts the buffer to the count read, so zero bytes inside a sealed password survive and the
  // unused tail does not.
  buffer.resize(static_cast<std::size_t>(read));
  return buffer;
}

// "scheme://host[:port]" of an address, empty when it has none.
std::string SiteOf(const std::string &url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string::npos)
    return std::string();
  return url.substr(0, url.find('/', scheme + 3));
}

} // namespace

struct DialogLogin::LoginOutcome {
  int result = 0;
  std::string message;
  std::string userName;
  std::string roles;
  std::string regionId;
  std::string areaId;
};

const char *LoginInputError(bool bAgreed, const std::string &strAccount,
                            const std::string &strPassword) {
  if (!bAgreed)
    return kAgreeMessage;
  if (!LengthFits(strAccount))
    return kAccountLengthMessage;
  const std::size_t accountLength = win::GbkByteLength(strAccount);
  // The kind is judged by length alone: 12 bytes fit the range above but are refused here.
  if (accountLength != 11 && accountLength != 18) // a mobile or an identity-card number
    return kAccountKindMessage;
  if (!LengthFits(strPassword))
    return kPasswordLengthMessage;
  return nullptr;
}

// Clicks are matched by control name, so a control renamed in the skin loses its handler without
// any compile error.
DUI_BEGIN_MESSAGE_MAP(DialogLogin, CNotifyPump)
DUI_ON_MSGTYPE(DUI_MSGTYPE_WINDOWINIT, DialogLogin::InitWindow)
DUI_ON_MSGTYPE(DUI_MSGTYPE_RETURN, DialogLogin::OnReturn)
DUI_ON_CLICK_CTRNAME("ButtonSave", DialogLogin::OnSaveClick)
DUI_ON_CLICK_CTRNAME("ButtonForgot", DialogLogin::OnForgotClick)
DUI_ON_CLICK_CTRNAME("ButtonLogin", DialogLogin::OnLoginClick)
DUI_ON_CLICK_CTRNAME("TitleShut", DialogLogin::OnTitleShut)
DUI_ON_CLICK_CTRNAME("BtnUserAgree", DialogLogin::OnUserAgreement)
DUI_ON_CLICK_CTRNAME("BtnPrivacyAgree", DialogLogin::OnPrivacyAgreement)
DUI_END_MESSAGE_MAP()

DialogLogin::DialogLogin(int bAutoLogin, std::string strPrefillAccount,
                         std::string strPrefillPassword, ContentBase *pOwnerPage)
    : DialogBase(3000, 1002), m_bAutoLogin(bAutoLogin),
      m_strPrefillAccount(std::move(strPrefillAccount)),
      m_strPrefillPassword(std::move(strPrefillPassword)) {
  m_pOwnerPage = pOwnerPage;
}

DialogLogin::~DialogLogin() = default;

std::string DialogLogin::FieldText(const char *name) {
  CControlUI *control = m_PaintManager.FindControl(name);
  return control ? std::string(control->GetText()) : std::string();
}

// The label is looked up in InitWindow after the version and system checks; until then messages
// are dropped.
void DialogLogin::ShowMessage(const char *pText, DWORD dwColor) {
  if (!m_pLabelError)
    return;
  m_pLabelError->SetTextColor(dwColor);
  m_pLabelError->SetText(pText);
}

void DialogLogin::InitWindow(TNotifyUI &) {
  std::string version;
  GetAppVersionText(version);
  if (CControlUI *label = m_PaintManager.FindControl("LabelVersion"))
    label->SetText(("当前版本号：" + version).c_str());
  // Comes before the fields are filled and any automatic sign-in starts, because an accepted
  // update ends the program.
  CheckVersion(0);
  CheckSystem(1);

  m_pOptSave = dynamic_cast<COptionUI *>(m_PaintManager.FindControl("ButtonSave"));
  m_pLabelError = dynamic_cast<CLabelUI *>(m_PaintManager.FindControl("LabelError"));
  // Ticked from the start, so the automatic sign-in below gets past the agreement check.
  if (auto *agree = dynamic_cast<COptionUI *>(m_PaintManager.FindControl("CheckAgree")))
    agree->Selected(true);

  CControlUI *user = m_PaintManager.FindControl("EditUser");
  CControlUI *pass = m_PaintManager.FindControl("EditPass");
  if (const auto account = ReadRegistryBytes("LoginName", 127); account && user) {
    user->SetText(account->c_str());
    int save = 0;
    // A value of another size is ignored: the option keeps the skin's state and the password is
    // not read.
    if (ReadRegistryValue("LoginSave", &save, sizeof(save)) == sizeof(save)) {
      if (m_pOptSave)
        m_pOptSave->Selected(save != 0, false);
      if (save != 0) {
        // The password was remembered sealed; bytes that do not open give an empty field.
        if (const auto sealed = ReadRegistryBytes("LoginPass", 127); sealed && pass) {
          pass->SetText(OpenRememberedPassword(*sealed).value_or("").c_str());
          SetTopmost(true);
          SetForegroundWindow(m_hWnd);
        }
      }
    }
  }

  // Both values are needed. They replace what the registry gave and go through the same checks as
  // a click.
  if (m_bAutoLogin && !m_strPrefillAccount.empty() && !m_strPrefillPassword.empty()) {
    if (user)
      user->SetText(m_strPrefillAccount.c_str());
    if (pass)
      pass->SetText(m_strPrefillPassword.c_str());
    TNotifyUI none;
    OnLoginClick(none);
  }
}

void DialogLogin::OnSaveClick(TNotifyUI &) {
  // Raised before the option changes: the new state is the other one.
  const int save = m_pOptSave && m_pOptSave->IsSelected() ? 0 : 1;
  WriteRegistryValue("LoginSave", &save, sizeof(save));
  // Unticking erases the remembered password at once; ticking stores none until a sign-in succeeds
  // in LoginDone.
  if (save == 0)
    WriteRegistryValue("LoginPass", "", 0);
}

void DialogLogin::OnForgotClick(TNotifyUI &) {
  const std::string site = SiteOf(g_NetwkServer->Settings().production.passport);
  if (site.empty()) {
    ShowMessage(kNotConfiguredText, kLoginMessageWhite);
    return;
  }
  OpenUrl(site + "/platform/register/find_password");
}

void DialogLogin::OnLoginClick(TNotifyUI &) {
  CControlUI *button = m_PaintManager.FindControl("ButtonLogin");
  if (button && !button->IsEnabled())
    return; // a sign-in is under way: two would write the same user globals
  auto *agree = dynamic_cast<COptionUI *>(m_PaintManager.FindControl("CheckAgree"));
  const std::string account = FieldText("EditUser");
  const std::string password = FieldText("EditPass");
  if (const char *error = LoginInputError(agree && agree->IsSelected(), account, password)) {
    ShowMessage(error, kLoginMessageWhite);
    return;
  }
  // From here on either the failed post below or LoginDone enables the button again.
  if (button)
    button->SetEnabled(false);
  // The work only fills the outcome it shares with the completion, so a dialog closed
  // meanwhile is never touched from the pool thread.
  auto outcome = std::make_shared<LoginOutcome>();
  const int posted = m_task.Post(
      0,
      [outcome, account, password](int) {
        outcome->result = g_NetwkServer->Login(outcome->message, outcome->userName, outcome->roles,
                                               outcome->regionId, outcome->areaId, account.c_str(),
                                               password.c_str());
        return outcome->result;
      },
      [this, outcome, account, password](int, int) { LoginDone(*outcome, account, password); });
  if (posted < 0) {
    if (button)
      button->SetEnabled(true);
    ShowMessage("计划任务失败", kLoginMessageWhite);
    return;
  }
  ShowMessage("正在登录", kLoginMessageWhite);
}

// Enter checks the lengths itself, to show them in red and move the focus to the wrong field.
// Agreement and account kind are left to OnLoginClick, which repeats all the checks in white.
void DialogLogin::OnReturn(TNotifyUI &msg) {
  if (!LengthFits(FieldText("EditUser"))) {
    ShowMessage(kAccountLengthMessage, kLoginMessageRed);
    if (CControlUI *user = m_PaintManager.FindControl("EditUser"))
      user->SetFocus();
    return;
  }
  if (!LengthFits(FieldText("EditPass"))) {
    ShowMessage(kPasswordLengthMessage, kLoginMessageRed);
    if (CControlUI *pass = m_PaintManager.FindControl("EditPass"))
      pass->SetFocus();
    return;
  }
  OnLoginClick(msg);
}

void DialogLogin::LoginDone(const LoginOutcome &outcome, const std::string &strAccount,
                            const std::string &strPassword) {
  if (CControlUI *button = m_PaintManager.FindControl("ButtonLogin"))
    button->SetEnabled(true);
  m_strLoginMessage = outcome.message;
  // Set on failure as well; the globals below change only after a success.
  g_strAccount = strAccount;
  if (outcome.result >= 0) {
    g_strUserName = outcome.userName;
    g_strUserRoles = outcome.roles;
    g_strRegionId = outcome.regionId;
    g_strAreaId = outcome.areaId;
    WriteRegistryValue("LoginName", strAccount.data(), static_cast<int>(strAccount.size()));
    std::optional<std::string> sealed;
    if (m_pOptSave && m_pOptSave->IsSelected())
      sealed = SealRememberedPassword(strPassword);
    // Without a sealed password a zero-length value is written, so one remembered earlier does not
    // stay behind.
    WriteRegistryValue("LoginPass", sealed ? sealed->data() : "",
                       sealed ? static_cast<int>(sealed->size()) : 0);
    Close(IDYES);
    return;
  }
  // Reached with negative results only. The change dialog does not sign the user in: this dialog
  // stays open, and the user has to sign in again with the new password.
  if (outcome.result == kResultWeakPassword) {
    ShowMessage("", kLoginMessageWhite);
    if (::MessageBox(m_hWnd, m_strLoginMessage.c_str(), "提示", MB_OKCANCEL) == IDOK)
      DlgChangePassword::Run(m_hWnd);
    return;
  }
  ShowMessage(m_strLoginMessage.c_str(), kLoginMessageRed);
}

// Destroys the window without calling Close, so DoModal gives 0 where a sign-in gives IDYES.
void DialogLogin::OnTitleShut(TNotifyUI &) { DestroyWindow(m_hWnd); }

bool DialogLogin::LoadAgreementText(int nResourceId, std::string &strText) {
  strText.clear();
  const auto bytes = win::FindResource("TEXT", nResourceId);
  if (!bytes)
    return true;
  strText.assign(reinterpret_cast<const char *>(bytes->data()), bytes->size());
  return true;
}

// When the resource is missing the agreement window still opens, with its title and no text.
void DialogLogin::OnUserAgreement(TNotifyUI &) {
  std::string text;
  LoadAgreementText(205, text);
  FrameAgreement::Run(m_hWnd, "用户协议", text);
}

void DialogLogin::OnPrivacyAgreement(TNotifyUI &) {
  std::string text;
  LoadAgreementText(204, text);
  FrameAgreement::Run(m_hWnd, "隐私协议", text);
}
