/*
 * Joins an edit and two buttons from a skin into one number field. DoInit creates them and
 * registers for the paint manager's notifications; before that, SetText and GetText work on
 * m_sPending. Notify reads the edit, bounds the number and writes it back, so the edit's text is
 * the only store of the value.
 */
#include <control/spincontrol.h>

#include <ui/dialog_builder.h>
#include <ui/paint_manager.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace DuiLib;

namespace {

constexpr char kSpinClass[] = "CSpinControl";
constexpr int kSpinSkinId = 1005;

// A typed number beyond int reads as the nearest int, so clamping still lands on a bound.
int ReadNumber(const CDuiString &text) {
  errno = 0;
  // Text without leading digits reads as 0, and 99999999999 becomes INT_MAX.
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

} // namespace

// Unregisters, so that the manager does not notify a destroyed control.
CSpinControl::~CSpinControl() {
  if (m_pNotifying)
    m_pNotifying->RemoveNotifier(this);
}

LPCTSTR CSpinControl::GetClass() const { return kSpinClass; }

LPVOID CSpinControl::GetInterface(LPCTSTR pstrName) {
  if (std::strcmp(pstrName, kSpinClass) == 0)
    return this;
  return CContainerUI::GetInterface(pstrName);
}

void CSpinControl::SetText(LPCTSTR pstrText) {
  if (m_pEdit)
    m_pEdit->SetText(pstrText);
  else
    m_sPending = pstrText ? pstrText : "";
}

CDuiString CSpinControl::GetText() const { return m_pEdit ? m_pEdit->GetText() : m_sPending; }

void CSpinControl::DoInit() {
  CContainerUI::DoInit();
  // A repeated call must not build the children twice.
  if (m_pEdit)
    return;
  CDialogBuilder builder;
  if (CControlUI *root = builder.Create(STRINGorID(kSpinSkinId), _T("XML"))) {
    Add(root);
    m_pEdit = dynamic_cast<CEditUI *>(FindSubControl("EditNum"));
    m_pUp = dynamic_cast<CButtonUI *>(FindSubControl("ButtonUp"));
    m_pDown = dynamic_cast<CButtonUI *>(FindSubControl("ButtonDown"));
  }
  if (m_pEdit) {
    m_pEdit->SetNumberOnly(true);
    m_pEdit->SetFont(0);
    m_pEdit->SetText(m_sPending.c_str());
  }
  // Remembered only when registration succeeded, so the destructor removes just what was added.
  if (m_pManager && m_pManager->AddNotifier(this))
    m_pNotifying = m_pManager;
}

int CSpinControl::Value() const { return m_pEdit ? ReadNumber(m_pEdit->GetText()) : 0; }

void CSpinControl::ShowValue(int value) {
  if (m_pEdit)
    m_pEdit->SetText(std::to_string(value).c_str());
}

void CSpinControl::Notify(TNotifyUI &msg) {
  // A null sender would otherwise equal the pointer of a button the skin did not supply.
  if (!msg.pSender)
    return;
  // On loss of focus, a maximum below the minimum is raised to it, since std::clamp needs ordered
  // bounds.
  if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender == m_pDown)
    ShowValue(std::max(Value() - 1, m_nMin));
  else if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender == m_pUp)
    ShowValue(std::min(Value() + 1, m_nMax));
  else if (msg.sType == DUI_MSGTYPE_KILLFOCUS && msg.pSender == m_pEdit)
    ShowValue(std::clamp(Value(), m_nMin, std::max(m_nMin, m_nMax)));
}
