// The filter combos of the list pages: their items and what is chosen in them.
#pragma once

#include <ui/combo.h>
#include <ui/list.h>

#include <string>

// An item whose text is also its tool tip.
DuiLib::CListLabelElementUI *NewChoice(const std::string &text, const std::string &userData = "");
// The chosen item, or null.
DuiLib::CControlUI *ChosenItem(DuiLib::CComboUI *combo);
// The chosen item's text or user data; empty without a choice.
std::string ChosenText(DuiLib::CComboUI *combo);
std::string ChosenUserData(DuiLib::CComboUI *combo);
