/*
 * Builds combo items that carry a visible text and a separate user data string, and reads either
 * back from the current choice. Both readers go through ChosenItem, so a null combo is handled
 * like one without a choice.
 */
#include <content/combochoice.h>

using namespace DuiLib;

CListLabelElementUI *NewChoice(const std::string &text, const std::string &userData) {
  auto *item = new CListLabelElementUI;
  item->SetText(text.c_str());
  item->SetToolTip(text.c_str());
  item->SetUserData(userData.c_str());
  item->SetFixedHeight(28);
  return item;
}

CControlUI *ChosenItem(CComboUI *combo) {
  if (!combo || combo->GetCurSel() < 0)
    return nullptr;
  return combo->GetItemAt(combo->GetCurSel());
}

std::string ChosenText(CComboUI *combo) {
  CControlUI *item = ChosenItem(combo);
  return item ? std::string(item->GetText()) : std::string();
}

std::string ChosenUserData(CComboUI *combo) {
  CControlUI *item = ChosenItem(combo);
  return item ? std::string(item->GetUserData()) : std::string();
}
