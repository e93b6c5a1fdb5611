// The panel's examinee suggestions: typing into the name or exam-number edit lists the
// matching examinees under the edit; the mouse or the keys pick one, which fills name,
// number, school and category.
#include <content/result/paneleditor.h>

#include <ui/paint_manager.h>

#include <cstdio>

using namespace DuiLib;

namespace {

// Searches m_pStudents for the typed text and offers the matches in a list under the edit. The
// edit's tag is 1 while its change handler runs, which stops the handler from re-entering itself.
// m_bListHot records that the mouse is over an item, so the edit's loss of focus does not remove
// the list before a click can pick from it. PickSuggestion then fills the fields from the item's
// user data.
constexpr int kMostSuggestions = 50;

// The list is placed under the edit, inside the column that holds both.
void PlaceUnder(CListUI *list, const CEditUI *edit) {
  const CControlUI *column = list->GetParent();
  if (!column)
    return;
  const RECT field = edit->GetPos();
  const RECT area = column->GetPos();
  // Both positions share one origin, so the difference is relative to the column: a field at 120
  // in a column at 100 gets x = 20.
  list->SetFixedXY(SIZE{field.left - area.left, field.bottom - area.top});
}

} // namespace

void PanelEditor::HideList(CListUI *pList) {
  pList->RemoveAll();
  pList->SetVisible(false);
  // The items are gone, so the mark must not linger and keep a later list open.
  m_bListHot = 0;
}

void PanelEditor::FillSuggestions(CListUI *pList, CEditUI *pEdit, const std::string &text,
                                  bool bByName) {
  pList->RemoveAll();
  int count = 0;
  for (const auto &[number, student] : *m_pStudents) {
    const std::string &field = bByName ? student.name : student.examNo;
    // The text may stand anywhere in the field, and case matters.
    if (field.find(text) == std::string::npos)
      continue;
    const std::string shown = student.name + "(" + student.examNo + student.schoolName + ")";
    auto *item = new CListLabelElementUI;
    item->SetText(shown.c_str());
    // PickSuggestion splits this at the first bar, so the name must come before the number.
    item->SetUserData((student.name + "|" + student.examNo).c_str());
    item->SetToolTip(shown.c_str());
    item->OnEvent += MakeDelegate(this, &PanelEditor::OnListItemEvent);
    pList->Add(item);
    if (++count == kMostSuggestions)
      break;
  }
  PlaceUnder(pList, pEdit);
}

void PanelEditor::OnNameChanged(TNotifyUI &) {
  if (m_pStdName->GetTag() == 1)
    return;
  m_pStdName->SetTag(1);
  const std::string text = m_pStdName->GetText();
  if (text.empty() || !m_pStudents) {
    HideList(m_pStdNameList);
  } else {
    FillSuggestions(m_pStdNameList, m_pStdName, text, true);
    if (m_pStdNameList->GetCount() == 0)
      m_bListHot = 0;
    m_pStdNameList->SetVisible(true);
  }
  m_pStdName->SetTag(0);
}

void PanelEditor::OnNumberChanged(TNotifyUI &) {
  if (m_pNumber->GetTag() == 1)
    return;
  m_pNumber->SetTag(1);
  const std::string text = m_pNumber->GetText();
  if (text.empty()) {
    HideList(m_pNumberList);
  } else if (m_pStudents) {
    FillSuggestions(m_pNumberList, m_pNumber, text, false);
    if (m_pNumberList->GetCount() > 0) {
      // A number with matches locks the category. One without is treated as a new examinee:
      // category, school and name are cleared and the category opens for choice.
      m_pCategory->SetEnabled(false);
    } else {
      m_bListHot = 0;
      m_pCategory->SetEnabled(true);
      m_pCategory->SelectItem(-1, false, false);
      m_pSchool->SelectItem(-1, false, false);
      PutText(m_pStdName, "");
    }
    m_pNumberList->SetVisible(true);
  }
  m_pNumber->SetTag(0);
}

bool PanelEditor::OnListItemEvent(void *pParam) {
  const auto *event = static_cast<TEventUI *>(pParam);
  if (event->Type == UIEVENT_MOUSELEAVE) {
    m_bListHot = 0;
  } else if (event->Type == UIEVENT_MOUSEENTER) {
    m_bListHot = 1;
    // Both lists share this handler, and the visible one is taken as the sender's.
    CListUI *list = m_pNumberList->IsVisible() ? m_pNumberList : m_pStdNameList;
    const int index = list->GetItemIndex(event->pSender);
    if (index >= 0)
      list->SelectItem(index, false, false);
  }
  return true;
}

void PanelEditor::OnNameKillFocus(TNotifyUI &) {
  const CControlUI *focus = m_pManager ? m_pManager->GetFocus() : nullptr;
  // With the mouse on an item or the focus in the list, a pick may still follow, so the list
  // stays.
  if (m_bListHot || focus == m_pStdNameList)
    return;
  HideList(m_pStdNameList);
}

void PanelEditor::OnNumberKillFocus(TNotifyUI &) {
  const CControlUI *focus = m_pManager ? m_pManager->GetFocus() : nullptr;
  if (m_bListHot || focus == m_pNumberList)
    return;
  HideList(m_pNumberList);
}

void PanelEditor::PickFromNameList() { PickSuggestion(m_pStdNameList, true); }

void PanelEditor::PickFromNumberList() { PickSuggestion(m_pNumberList, false); }

void PanelEditor::PickSuggestion(CListUI *pList, bool bByName) {
  const int selected = pList->GetCurSel();
  if (selected < 0) {
    if (pList->IsVisible())
      pList->SetVisible(false);
    return;
  }
  const std::string data = pList->GetItemAt(selected)->GetUserData();
  const std::size_t bar = data.find('|');
  const std::string number = bar == std::string::npos ? std::string() : data.substr(bar + 1);
  // "Li|240012" gives the name "Li" and the number "240012". Without a bar the whole text is the
  // name and the number is empty.
  PutText(m_pStdName, data.substr(0, bar));
  PutText(m_pNumber, number);
  if (m_pStudents) {
    // Looked up by the map's key; if it is absent, school and category stay as they are.
    if (const auto found = m_pStudents->find(number); found != m_pStudents->end()) {
      SelectSchool(found->second.schoolId);
      m_pCategory->SelectItem(found->second.nCategory - 1, false, false);
      if (bByName) {
        m_pCategoryEle->SetVisible(true);
        m_pCategory->SetEnabled(false);
      }
    }
  }
  pList->SetVisible(false);
  m_bListHot = 0;
}
